// A large map's lists (one entry per child of `entities`) are sized once from the room its first
// children take; however those children mislead, the room set aside stays within the file's size
// and the map loads as it would without it.
#include "map_document.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

using ListSizing = ScratchDir;

// The bytes the lists set aside for children.
std::size_t list_room(const MapDocument& document) {
    return document.records.capacity() * sizeof(EntityRecord) +
           document.children.capacity() * sizeof(CapturedChild);
}

TEST_F(ListSizing, StaysWithinTheFileWhenTheFirstChildrenAreSmall) {
    // Over a thousand tiny children, then one as large as all the rest of the file.
    std::string xml = "<CMapData>\n <entities>\n";
    for (int i = 0; i < 1500; ++i) {
        xml += "  <Item/>\n";
    }
    xml += "  <Item type=\"CEntityDef\">\n   <archetypeName>last</archetypeName>\n   <note>" +
           std::string(std::size_t{4} << 20, 'x') + "</note>\n  </Item>\n";
    xml += " </entities>\n</CMapData>\n";
    const std::filesystem::path path = dir / "map.xml";
    write_bytes(path, xml);
    for (const bool two_parts : {false, true}) {
        SCOPED_TRACE(two_parts ? "two parts" : "one piece");
        MapDocument document;
        document.line_break = "\n";
        document.spare_core = two_parts;
        document.two_parts_from_size = 0;
        ASSERT_EQ(load_map_document(path, DEFAULT_CHUNK_SIZE, document).status, XmlStatus::ok);
        ASSERT_EQ(document.records.size(), 1501u);
        EXPECT_EQ(document.key(document.records.back()), "last");
        EXPECT_LE(list_room(document), xml.size());
    }
}

TEST_F(ListSizing, ALargeMapsListsAreSizedOnce) {
    // Grown by doubling from one entry, 24,000 entries would end with room for 32,768.
    const std::string xml = large_linked_map(24000);
    const std::filesystem::path path = dir / "map.xml";
    write_bytes(path, xml);
    MapDocument document;
    document.line_break = "\n";
    ASSERT_EQ(load_map_document(path, DEFAULT_CHUNK_SIZE, document).status, XmlStatus::ok);
    ASSERT_EQ(document.records.size(), 24000u);
    EXPECT_LT(document.records.capacity(), 30000u);
    EXPECT_LT(document.children.capacity(), 30000u);
}

}  // namespace
}  // namespace veldrith::test
