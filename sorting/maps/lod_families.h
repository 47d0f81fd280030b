// Level-of-detail families: entities that name their parent entity by its index among the items
// of a map (their own, or the parent map their root's `parent` names). A parent moves with the
// sort only when the set holds exactly as many children as its `numChildren` says; then every
// child's index is rewritten to its new place. All else that is linked stays where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archetype_order.h"
#include "map_document.h"

namespace veldrith {

// What the families need of one entity, small enough to keep for every map of a set.
struct ItemLinks {
    std::int64_t parent_index = NO_VALUE;
    std::int64_t num_children = NO_VALUE;
    std::uint32_t rank = 0;  // its place in the sorted order of every item of its map

    bool operator==(const ItemLinks&) const = default;
};

// What the families need of one map.
struct MapLinks {
    std::string name;    // map_key of the root's `name`
    std::string parent;  // map_key of the root's `parent`
    bool has_parent_map = false;
    // A map read for its links only, never written (its export clashes with another's): what it
    // points at keeps its place, since its values cannot follow.
    bool never_written = false;
    // A map with neither a parentIndex nor a numChildren above 0 keeps only its item count.
    bool linkless = true;
    std::size_t item_count = 0;
    std::vector<ItemLinks> items;  // empty when linkless, unless every item was asked for

    bool operator==(const MapLinks&) const = default;
};

// How a map's name is matched: ASCII letters in lower case, without a trailing ".ymap".
std::string map_key(std::string_view name);

// The map's links; `every_item` keeps the items of a map without links too (a check reads them).
MapLinks map_links(const MapDocument& document, const std::vector<std::uint32_t>& ranks,
                   bool every_item = false);

inline constexpr std::size_t NO_MAP = SIZE_MAX;

// The links of a set, resolved.
struct Families {
    // Per map: the map its parentIndex values name, or NO_MAP (none, or several of one name).
    std::vector<std::size_t> target;
    std::vector<bool> shared_name;  // per map: another map of the set has the same name
    // Per map: an unreadable parentIndex value may name any of its items.
    std::vector<bool> wholly_held;
    // Per map, per item: the items of the set whose parentIndex names it (empty for a map that
    // nothing names), and those whose values cannot follow it: in maps whose parent names several
    // maps, or that are read only.
    std::vector<std::vector<std::uint32_t>> children;
    std::vector<std::vector<std::uint32_t>> maybe_children;
};
Families find_families(const std::vector<const MapLinks*>& maps);

// Whether an item's parentIndex names an item of a map with `count` items.
inline bool names_item(std::int64_t parent_index, std::size_t count) {
    return parent_index >= 0 && static_cast<std::uint64_t>(parent_index) < count;
}

// How one map is written.
struct MapPlan {
    std::vector<bool> held;  // per item (or fewer: those past the end are free)
    // Per item: its index after the sort (place_items); empty when its links record no items.
    std::vector<std::uint32_t> new_index;
    // Per item: the new value of its parentIndex, or NO_INDEX to leave it as it stands.
    std::vector<std::uint32_t> relink;
    bool affected = false;  // anything is held or relinked
    // The map whose new order its rewritten values follow (NO_MAP when none is rewritten): the
    // two are written together or not at all.
    std::size_t follows = NO_MAP;
};

// The plan of each map of a set.
std::vector<MapPlan> plan_families(const std::vector<const MapLinks*>& maps);

}  // namespace veldrith
