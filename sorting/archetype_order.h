// The order of entity records: by archetype name, ignoring case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veldrith {

struct MapDocument;

// Appends the sort key of a UTF-8 archetype name to `keys`: the name as stored, under Unicode's
// full default lower-case mapping (no locale). Keys compare byte by byte, which for UTF-8 is
// code point order.
void append_sort_key(std::string_view name, std::string& keys);

struct EntityOrder {
    std::vector<std::size_t> children;  // indices into MapDocument::children, in output order
    std::size_t count_sorted = 0;       // named items that were ordered
    std::size_t count_kept = 0;         // items held in their places
};

// Other children of `entities` first, as they stood; then the items. Items that others point to
// by position (level-of-detail parents) keep their index among the items; the others fill the
// free indices: the named ones by key, stable, then those without a name, as they stood.
EntityOrder order_entities(const MapDocument& document);

}  // namespace veldrith
