// A map export loaded for sorting: the whole document already laid out, with the children of the
// root's first `entities` element recorded so that they can be written in another order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "layout_writer.h"
#include "output_buffer.h"
#include "xml_reader.h"

namespace veldrith {

// What the sort needs to know of one child of `entities`.
struct EntityRecord {
    bool is_item = false;       // an `Item` element
    bool named = false;         // its first `archetypeName` child holds character data
    std::size_t key_begin = 0;  // its sort key in MapDocument::keys, when named
    std::size_t key_end = 0;
};

struct MapDocument {
    std::string line_break;
    OutputBuffer bytes;
    bool has_entities = false;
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
