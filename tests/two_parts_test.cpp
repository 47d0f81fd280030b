// A map read in two parts at once (the second from a child of `entities` on, on another thread)
// must load exactly as when read in one; where the second part cannot stand alone, the first
// reading reads on by itself.
#include <sstream>

#include "map_document.h"
#include "map_reading.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

using TwoParts = ScratchDir;

// Everything the sort takes from a loaded map: its records, and the bytes of the ranges that an
// export is made of (places are shown relative to the range they lie in).
std::string loaded(const std::filesystem::path& path, std::size_t chunk, bool two_parts,
                   std::uint64_t search, bool* read_in_two_parts = nullptr) {
    // The size threshold is set to 0 so that the tiny documents below qualify for two parts. Both
    // readings compared in a test share these options except spare_core and the byte offset at
    // which the search for the second part begins.
    const LoadOptions options{.line_break = "\r\n",
                              .chunk_size = chunk,
                              .spare_core = two_parts,
                              .two_parts_from_size = 0,
                              .second_part_search = search};
    MapDocument document;
    const XmlReadResult read = load_map_document(path, options, document);
    // Whether two parts were used is handed back separately, not written into the text, because
    // the two readings are compared as strings and may rightly differ in this alone.
    if (read_in_two_parts != nullptr) {
        *read_in_two_parts = document.read_in_two_parts;
    }
    std::ostringstream text;
    // The brackets make the borders of a range part of the comparison. A byte that moved from one
    // range to its neighbour, as in "[ab][c]" against "[a][bc]", would leave the joined bytes the
    // same but still change this text.
    const auto range = [&](std::size_t begin, std::size_t end) {
        text << "[";
        document.bytes.for_each_piece(begin, end, [&](const char* data, std::size_t size) {
            text.write(data, static_cast<std::streamsize>(size));
        });
        text << "]\n";
    };
    // The error's message and position are included, so a document that is refused must report the
    // same line and column, counted from the start of the whole file, however it was read.
    text << static_cast<int>(read.status) << " " << read.error.message << " '" << read.error.entity
         << "' " << read.error.line << ":" << read.error.column << "\nentities "
         << document.has_entities << " parent map " << document.has_parent_map << " name '"
         << document.name << "' parent '" << document.parent << "'\n";
    // The loop below uses one index for both lists, so it must not run when their lengths differ.
    if (document.children.size() != document.records.size()) {
        return text.str() + "records and children differ";
    }
    // These are the bytes before the first child, or the whole document when there are no
    // children.
    range(0, document.children.empty() ? document.bytes.size() : document.children[0].begin);
    for (std::size_t i = 0; i < document.records.size(); ++i) {
        const EntityRecord& record = document.records[i];
        const CapturedChild& child = document.children[i];
        // A link's place is shown as an offset from its child's start: a child at 500 with its
        // link at 560 gives 60. The absolute place may depend on how the bytes were gathered. A
        // length of 0 means there is no link, so its place is not used and 0 is printed.
        text << "record " << record.is_item << record.named << " '" << document.key(record) << "' "
             << record.parent_index << " " << record.num_children << " link at "
             << (record.link_length != 0 ? record.link_at - child.begin : 0) << "+"
             << record.link_length << " blank tail " << child.blank_tail << "\n";
        range(child.begin, child.end);
        range(child.end, child.tail_end);
    }
    // Without children the first range has already covered the whole document, so nothing is left
    // to show here.
    if (!document.children.empty()) {
        range(document.children_end, document.bytes.size());
    }
    return std::move(text).str();
}

// A row does not state the expected load, because the reading in one part supplies it. Only the
// use of the second part has to be stated.
struct TwoPartCase {
    const char* name;
    std::string xml;
    std::string second_from;  // the second part is looked for from where this text begins
    bool taken;               // whether the second part is used
};

std::string item(const std::string& name, int parent_index = -1) {
    return "  <Item type=\"CEntityDef\">\n   <archetypeName>" + name +
           "</archetypeName>\n   <parentIndex value=\"" + std::to_string(parent_index) +
           "\" />\n   <numChildren value=\"0\" />\n  </Item>\n";
}

TEST_F(TwoParts, LoadAsInOnePiece) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CMapData>\n";
    // Items count from 0 across both halves: zeta 0, Alpha 1, mid 2, beta 3, Omega 4, gamma 5. In
    // the second half, beta therefore points to Alpha and Omega to zeta, both links reaching back
    // over the split.
    const std::string first = item("zeta") + item("Alpha") + item("mid", 0);
    const std::string second = item("beta", 1) + item("Omega", 0) + item("gamma");
    const std::string tail = " </entities>\n</CMapData>\n";
    const std::string doc = head + " <entities>\n" + first + second + tail;
    // The opening tag is the same for each item built by the helper, so the text runs on to
    // "beta". Without that, the search would stop at zeta, the first item.
    const std::string at_second = "<Item type=\"CEntityDef\">\n   <archetypeName>beta";
    // Rows expecting false are those where the second part cannot be used: the text found is no
    // later child of entities (in a comment, in CDATA, too deep, too early), the document is
    // malformed, or the meaning depends on the prolog. For example, the bytes C3 A9 are two
    // characters under the declared ISO-8859-1 but would pass as one in UTF-8, so a second part
    // read without the declaration would differ silently. Such rows must still load exactly as in
    // one part.
    const std::vector<TwoPartCase> cases = {
        {"between items, links across the parts", doc, at_second, true},
        {"at the first item (none before it)",
         head + " <entities><Item type=\"CEntityDef\"><archetypeName>b</archetypeName></Item>" +
             second + tail,
         "<Item type=\"CEntityDef\"><archetypeName>b", false},
        {"a tail that is not white space before the second part",
         head + " <entities>\n" + first + " tail " + second + tail, at_second, true},
        {"a byte order mark and a root with attributes",
         "\xEF\xBB\xBF<CMapData a=\"1\" xmlns:x=\"urn:x\">\n <entities>\n" + first + second + tail,
         at_second, true},
        {"the root's fields and more entities after the first",
         head + " <entities>\n" + first + second +
             " </entities>\n <name> late </name>\n <parent>p</parent>\n <entities>\n" + item("x") +
             " </entities>\n</CMapData>\n",
         at_second, true},
        {"the root's first fields before entities, others after",
         head + " <name>early</name>\n <parent /> <entities>\n" + first + second +
             " </entities>\n <name>late</name>\n <parent>p</parent>\n</CMapData>\n",
         at_second, true},
        {"an empty item at the split",
         head + " <entities>\n" + first + "  <Item type=\"CEntityDef\" />\n" + second + tail,
         "<Item type=\"CEntityDef\" />", true},
        {"a whole item in a comment",
         head + " <entities>\n" + first +
             "<!-- <Item type=\"CEntityDef\"><archetypeName>ghost</archetypeName></Item> -->" +
             second + tail,
         "<Item type=\"CEntityDef\"><archetypeName>ghost", false},
        {"the item text in a comment",
         head + " <entities>\n" + first + "<!-- <Item type=\"CEntityDef\"> -->" + second + tail,
         "<Item type=\"CEntityDef\"> -->", false},
        {"the item text in CDATA",
         head + " <entities>\n" + first +
             "<Item><extensions><![CDATA[<Item type=\"CEntityDef\">]]></extensions>" + "</Item>" +
             second + tail,
         "<Item type=\"CEntityDef\">]]>", false},
        {"an item deeper than the children of entities",
         head + " <entities>\n" + first +
             "<Item><extensions><Item/></extensions></Item><Item><archetypeName>q</archetypeName>" +
             "</Item>" + tail,
         "<Item/>", false},
        {"an entity's extension passed over for the next entity",
         head + " <entities>\n" + first +
             "<Item type=\"CEntityDef\"><extensions><Item type=\"CExtensionDefLightEffect\" />" +
             "</extensions></Item>\n" + second + tail,
         "<Item type=\"CExtensionDef", true},
        {"an item before entities",
         head + " <Item type=\"CEntityDef\" />\n <entities>\n" + first + second + tail,
         "<Item type=\"CEntityDef\" />", false},
        {"malformed after the split",
         head + " <entities>\n" + first + second + "<Item></Itme>" + tail, at_second, false},
        {"malformed before the split", head + " <entities>\n<a></b>" + first + second + tail,
         at_second, false},
        {"an entity the DTD declares, used after the split",
         "<!DOCTYPE CMapData [<!ENTITY e \"text\">]>\n<CMapData>\n <entities>\n" + first + second +
             "<Item><archetypeName>&e;</archetypeName></Item>" + tail,
         at_second, false},
        {"an attribute default the DTD declares",
         "<!DOCTYPE CMapData [<!ATTLIST Item type CDATA \"CEntityDef\">]>\n<CMapData>\n "
         "<entities>\n" +
             first + "<Item/>" + second + tail,
         at_second, false},
        {"a single-byte encoding whose bytes read as UTF-8 as well",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<CMapData>\n <entities>\n" + first +
             second + "<Item><archetypeName>caf\xC3\xA9</archetypeName></Item>" + tail,
         at_second, false},
        {"a single-byte encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<CMapData>\n <entities>\n" + first +
             second + "<Item><archetypeName>caf\xE9</archetypeName></Item>" + tail,
         at_second, false},
    };
    for (const TwoPartCase& row : cases) {
        SCOPED_TRACE(row.name);
        const auto search = row.xml.find(row.second_from);
        // The first occurrence counts. A row whose text is missing from its document stops the
        // test here, before npos could be used as an offset.
        ASSERT_NE(search, std::string::npos);
        write_bytes(dir / "map.xml", row.xml);
        // With chunks of 7 bytes, longer tags are cut by chunk borders: "<archetypeName>" has 15
        // characters and so touches at least three chunks.
        for (const std::size_t chunk : {std::size_t{7}, DEFAULT_CHUNK_SIZE}) {
            bool taken = false;
            const std::string two = loaded(dir / "map.xml", chunk, true, search, &taken);
            EXPECT_EQ(two, loaded(dir / "map.xml", chunk, false, 0));
            // Equal loads alone would also pass if the second part were never used, since the
            // first reading then reads on by itself. This check tells the two apart.
            EXPECT_EQ(taken, row.taken) << "chunk " << chunk;
        }
    }
}

// Only spare_core is changed here, so the default size threshold and search offset are what is
// tested. The large map must stay above that threshold for this to hold.
TEST_F(TwoParts, ALargeMapIsReadInTwoPartsByDefault) {
    write_bytes(dir / "map.xml", large_linked_map());
    LoadOptions options;
    options.spare_core = true;
    MapDocument document;
    ASSERT_EQ(load_map_document(dir / "map.xml", options, document).status, XmlStatus::ok);
    EXPECT_TRUE(document.read_in_two_parts);
    // The exact count shows that no record was lost or doubled where the parts are joined.
    EXPECT_EQ(document.records.size(), 60000u);
}

TEST_F(TwoParts, UnusedUnderUtf16) {
    // FF FE is the byte order mark of little-endian UTF-16, in which each ASCII character is
    // followed by a zero byte.
    std::string xml = "\xFF\xFE";
    // Looping over a string literal also visits its terminating zero, which the check leaves out.
    // Otherwise the document would end in a null character, which XML does not allow.
    for (const char c : "<CMapData><entities><Item/><Item/></entities></CMapData>") {
        if (c != '\0') {
            xml += c;
            xml += '\0';
        }
    }
    write_bytes(dir / "map.xml", xml);
    // Starting from true means that the last check passes only if the load really cleared the
    // flag.
    bool taken = true;
    // Offset 40 is the ">" that closes the entities tag: 2 bytes of mark plus 19 characters of 2
    // bytes. The items begin at 42 and 56, so both lie ahead of the search.
    const std::string two = loaded(dir / "map.xml", DEFAULT_CHUNK_SIZE, true, 40, &taken);
    EXPECT_EQ(two, loaded(dir / "map.xml", DEFAULT_CHUNK_SIZE, false, 0));
    EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace veldrith::test
