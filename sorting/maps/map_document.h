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

// An integer field that is absent.
inline constexpr std::int64_t NO_VALUE = INT64_MIN;
// An integer field whose value is present but is not an integer as the map editors read one.
inline constexpr std::int64_t NOT_INTEGER = INT64_MIN + 1;

// Whether a parentIndex or numChildren value is an integer (neither absent nor unreadable).
inline bool is_integer(std::int64_t value) {
    return value != NO_VALUE && value != NOT_INTEGER;
}

// A value read as the map editors read integers (.NET's and Python's parsers): white space
// (space, tab, CR, LF, VT, FF) at either end, an optional sign, ASCII digits, within 32 bits.
struct EditorInteger {
    std::int64_t value = NOT_INTEGER;
    std::size_t digits_begin = 0;   // where the sign or the first digit stands in the text
    std::size_t digits_length = 0;  // the sign and the digits
};
EditorInteger read_editor_integer(std::string_view text);

// What the sort needs to know of one child of `entities` (kept small: one per entity).
struct EntityRecord {
    std::size_t key_begin = 0;  // its sort key in MapDocument::keys, when named
    std::size_t key_end = 0;
    // Level-of-detail links, which name entities by their position among the `Item`s: the first
    // `parentIndex` and `numChildren` values.
    std::int64_t parent_index = NO_VALUE;
    std::int64_t num_children = NO_VALUE;
    // Where the parentIndex value's sign and digits stand in the bytes, and how many there are
    // (0: no value to rewrite); the white space around them stays.
    std::size_t link_at = 0;
    std::uint32_t link_length = 0;
    bool is_item = false;  // an `Item` element
    bool named = false;    // its first `archetypeName` child holds character data
};

// Where a child of `entities` and its first `parentIndex` and `numChildren` start, its name as
// written and its first `guid` (documents read for a check).
struct EntityDetails {
    XmlPlace item;
    XmlPlace parent_index;
    XmlPlace num_children;
    std::size_t name_begin = 0;  // in MapDocument::names
    std::size_t name_end = 0;
    std::uint64_t guid = 0;  // 0 when there is none
};

// What was read of a map (load_map_document; how it is read is its LoadOptions).
struct MapDocument {
    std::string line_break;  // of the layout, as the reading was asked
    // Whether the whole document is laid out into `bytes`: not when a check read it, nor when a
    // map that names a parent map was read for its records only (LoadOptions).
    bool laid_out = false;
    bool read_in_two_parts = false;
    std::uint64_t digest = 0;  // of the file's bytes (see file_digest.h), when asked for
    // Laid out. A map read in two parts has a gap of zeros between them, after a child's tail:
    // only the ranges named here are written out.
    OutputBuffer bytes;
    bool has_entities = false;
    // The root's first `parent` names a parent map: `parentIndex` values point into that map.
    bool has_parent_map = false;
    std::string name;    // the root's first `name`, without surrounding white space
    std::string parent;  // the root's first `parent`, likewise
    XmlPlace name_place;
    XmlPlace parent_place;
    std::vector<CapturedChild> children;  // of `entities`, in document order
    std::vector<EntityRecord> records;    // one for each child
    std::vector<EntityDetails> details;   // one for each child, when asked for
    std::string names;                    // archetype names as written, when asked for
    std::size_t children_end = 0;         // where the end tag of `entities` begins
    std::string keys;

    std::string_view key(const EntityRecord& record) const {
        return std::string_view(keys).substr(record.key_begin, record.key_end - record.key_begin);
    }
};

}  // namespace veldrith
