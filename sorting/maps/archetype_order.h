// The order of entity records: by archetype name, ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veldrith {

struct MapDocument;

// No index among the items.
inline constexpr std::uint32_t NO_INDEX = UINT32_MAX;

// The rank of each item (by index among the items) in the map's sorted order: the named ones by
// key, stable, then those without a name as they stood.
std::vector<std::uint32_t> item_ranks(const MapDocument& document);

// Where each item goes: held ones keep their index; the others fill the free indices in the
// order of their ranks. `held` may be shorter than `ranks`: the items past its end are free.
std::vector<std::uint32_t> place_items(const std::vector<std::uint32_t>& ranks,
                                       const std::vector<bool>& held);

struct EntityOrder {
    std::vector<std::size_t> children;  // indices into MapDocument::children, in output order
    std::size_t count_sorted = 0;       // named items that were ordered
    std::size_t count_held = 0;         // items held in their places
};

// Other children of `entities` first, as they stood; then the items, placed by place_items.
EntityOrder order_entities(const MapDocument& document, const std::vector<std::uint32_t>& ranks,
                           const std::vector<bool>& held);

}  // namespace veldrith
