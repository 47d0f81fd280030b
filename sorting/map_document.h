// A map export loaded for sorting: the whole document already laid out, with the children of the
// root's first `entities` element recorded so that they can be written in another order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "layout_writer.h"
#include "output_buffer.h"
#include "xml_reader.h"

namespace veldrith {

// Depths of the elements the sort looks at; the root stands at depth 0.
inline constexpr std::size_t ENTITIES_DEPTH = 1;    // also the root's `parent`
inline constexpr std::size_t ITEM_DEPTH = 2;        // the children of `entities`
inline constexpr std::size_t ITEM_FIELD_DEPTH = 3;  // `archetypeName`, `numChildren`, ...

// No position among the items; any index past the last item names none either.
inline constexpr std::uint32_t NO_INDEX = UINT32_MAX;

// What the sort needs to know of one child of `entities` (kept small: one per entity).
struct EntityRecord {
    std::size_t key_begin = 0;  // its sort key in MapDocument::keys, when named
    std::size_t key_end = 0;
    // Level-of-detail links, which name entities by their position among the `Item`s.
    std::uint32_t parent_index = NO_INDEX;  // its first `parentIndex` value, when not negative
    bool has_lod_children = false;          // its first `numChildren` has a value above 0
    bool is_item = false;                   // an `Item` element
    bool named = false;                     // its first `archetypeName` child holds character data
};

struct MapDocument {
    std::string line_break;
    OutputBuffer bytes;
    bool has_entities = false;
    // The root's first `parent` names a parent map: `parentIndex` values point into that map.
    bool has_parent_map = false;
    std::vector<CapturedChild> children;  // of `entities`, in document order
    std::vector<EntityRecord> records;    // one for each child
    std::size_t children_end = 0;         // where the end tag of `entities` begins
    std::string keys;

    std::string_view key(const EntityRecord& record) const {
        return std::string_view(keys).substr(record.key_begin, record.key_end - record.key_begin);
    }
};

// Parses the file into `document` (which must be fresh). Throws as read_xml_file does.
XmlReadResult load_map_document(const std::filesystem::path& path, std::size_t chunk_size,
                                MapDocument& document);

}  // namespace veldrith
