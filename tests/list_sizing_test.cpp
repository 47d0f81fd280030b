// A large map's lists (one entry per child of `entities`) are sized once from the room its first
// children take; however those children mislead, the room set aside stays within the file's size
// and the map loads as it would without it.
#include <string>
#include <vector>

#include "map_document.h"
#include "map_reading.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

using ListSizing = ScratchDir;

// The bytes the lists set aside for children.
std::size_t list_room(const MapDocument& document) {
    // A short string's room lies within it.
    const std::size_t keys = document.keys.capacity();
    return document.records.capacity() * sizeof(EntityRecord) +
           document.children.capacity() * sizeof(CapturedChild) +
           (keys > std::string().capacity() ? keys : 0);
}

struct MisleadingCase {
    const char* name;
    std::string first_child;  // repeated, before one child as large as all the rest of the file
    int repeats;
};

TEST_F(ListSizing, StaysWithinTheFileWhenTheFirstChildrenMislead) {
    const std::vector<MisleadingCase> cases = {
        {"tiny children", "  <Item/>\n", 1500},
        {"one-letter names", "  <Item><archetypeName>a</archetypeName></Item>\n", 1500},
        {"long names",
         "  <Item type=\"CEntityDef\"><archetypeName>" + std::string(1000, 'n') +
             "</archetypeName></Item>\n",
         1100},
    };
    for (const MisleadingCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::string xml = "<CMapData>\n <entities>\n";
        for (int i = 0; i < row.repeats; ++i) {
            xml += row.first_child;
        }
        const std::size_t last_child = xml.size();
        xml += "  <Item type=\"CEntityDef\">\n   <archetypeName>last</archetypeName>\n   <note>" +
               std::string(std::size_t{4} << 20, 'x') + "</note>\n  </Item>\n";
        xml += " </entities>\n</CMapData>\n";
        const std::filesystem::path path = dir / "map.xml";
        write_bytes(path, xml);
        for (const bool two_parts : {false, true}) {
            SCOPED_TRACE(two_parts ? "two parts" : "one piece");
            LoadOptions options;
            options.line_break = "\n";
            options.spare_core = two_parts;
            options.two_parts_from_size = 0;
            // The first part sizes the lists for the whole file; the join finds room enough.
            options.second_part_search = last_child;
            MapDocument document;
            ASSERT_EQ(load_map_document(path, options, document).status, XmlStatus::ok);
            EXPECT_EQ(document.read_in_two_parts, two_parts);
            ASSERT_EQ(document.records.size(), static_cast<std::size_t>(row.repeats) + 1);
            EXPECT_EQ(document.key(document.records.back()), "last");
            EXPECT_LE(list_room(document), xml.size());
        }
    }
}

TEST_F(ListSizing, ALargeMapsListsAreSizedOnce) {
    // Grown by doubling from one entry, 24,000 entries would end with room for 32,768.
    const std::string xml = large_linked_map(24000);
    const std::filesystem::path path = dir / "map.xml";
    write_bytes(path, xml);
    LoadOptions options;
    options.line_break = "\n";
    MapDocument document;
    ASSERT_EQ(load_map_document(path, options, document).status, XmlStatus::ok);
    ASSERT_EQ(document.records.size(), 24000u);
    EXPECT_LT(document.records.capacity(), 30000u);
    EXPECT_LT(document.children.capacity(), 30000u);
}

}  // namespace
}  // namespace veldrith::test
