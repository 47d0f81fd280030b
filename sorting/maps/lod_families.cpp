#include "lod_families.h"

#include <algorithm>
#include <unordered_map>

#include "ascii_case.h"

namespace veldrith {

std::string map_key(std::string_view name) {
    std::string key = ascii_lower(std::string(name));
    if (key.ends_with(".ymap")) {
        key.resize(key.size() - 5);
    }
    return key;
}

MapLinks map_links(const MapDocument& document, const std::vector<std::uint32_t>& ranks,
                   bool every_item) {
    MapLinks links;
    links.name = map_key(document.name);
    links.parent = map_key(document.parent);
    links.has_parent_map = document.has_parent_map;
    links.item_count = ranks.size();
    for (const EntityRecord& record : document.records) {
        // An unreadable value may name anything, so it counts as a link.
        if (record.is_item &&
            (record.parent_index >= 0 || record.num_children > 0 ||
             record.parent_index == NOT_INTEGER || record.num_children == NOT_INTEGER)) {
            links.linkless = false;
            break;
        }
    }
    if (links.linkless && !every_item) {
        return links;
    }
    links.items.reserve(ranks.size());
    for (const EntityRecord& record : document.records) {
        if (record.is_item) {
            links.items.push_back(
                {record.parent_index, record.num_children, ranks[links.items.size()]});
        }
    }
    return links;
}

Families find_families(const std::vector<const MapLinks*>& maps) {
    Families families;
    families.target.assign(maps.size(), NO_MAP);
    families.shared_name.assign(maps.size(), false);
    families.wholly_held.assign(maps.size(), false);
    families.children.resize(maps.size());
    families.maybe_children.resize(maps.size());

    std::unordered_map<std::string_view, std::vector<std::size_t>> by_name;
    for (std::size_t map = 0; map < maps.size(); ++map) {
        if (!maps[map]->name.empty()) {
            by_name[maps[map]->name].push_back(map);
        }
    }
    for (const auto& [name, named] : by_name) {
        for (const std::size_t map : named) {
            families.shared_name[map] = named.size() > 1;
        }
    }
    for (std::size_t map = 0; map < maps.size(); ++map) {
        const MapLinks& links = *maps[map];
        // The maps its parentIndex values may name: itself, its parent map, or every map of the
        // parent's name when several share it (which one is meant cannot be told).
        std::vector<std::size_t> candidates;
        if (!links.has_parent_map) {
            candidates.push_back(map);
        } else if (const auto found = by_name.find(links.parent); found != by_name.end()) {
            candidates = found->second;
        }
        if (candidates.size() == 1) {
            families.target[map] = candidates.front();
        }
        for (const std::size_t target : candidates) {
            const std::size_t count = maps[target]->item_count;
            for (const ItemLinks& item : links.items) {
                if (item.parent_index == NOT_INTEGER) {
                    families.wholly_held[target] = true;
                } else if (names_item(item.parent_index, count)) {
                    std::vector<std::uint32_t>& children =
                        candidates.size() == 1 && !links.never_written
                            ? families.children[target]
                            : families.maybe_children[target];
                    children.resize(count);  // once: a map that nothing names keeps none
                    ++children[static_cast<std::size_t>(item.parent_index)];
                }
            }
        }
    }
    return families;
}

std::vector<MapPlan> plan_families(const std::vector<const MapLinks*>& maps) {
    const Families families = find_families(maps);
    std::vector<MapPlan> plans(maps.size());
    for (std::size_t map = 0; map < maps.size(); ++map) {
        const MapLinks& links = *maps[map];
        const std::vector<std::uint32_t>& children = families.children[map];
        const std::vector<std::uint32_t>& maybe = families.maybe_children[map];
        MapPlan& plan = plans[map];
        if (links.never_written) {
            // Never written: its order stays as read, so nothing that names it is rewritten.
            plan.held.assign(links.item_count, true);
        } else if (!links.linkless || !children.empty() || !maybe.empty() ||
                   families.wholly_held[map]) {
            plan.held.assign(links.item_count, false);
            for (std::size_t item = 0; item < links.item_count; ++item) {
                const std::int64_t declared = links.linkless ? 0 : links.items[item].num_children;
                const std::uint32_t certain = children.empty() ? 0 : children[item];
                const std::uint32_t uncertain = maybe.empty() ? 0 : maybe[item];
                // A parent moves only when every child it declares is in the set and can follow
                // it (its name then names it alone, and no child's map stays unwritten);
                // anything else that is linked, or may be, keeps its place.
                plan.held[item] =
                    families.wholly_held[map] || declared == NOT_INTEGER || uncertain > 0 ||
                    (declared > 0 ? families.shared_name[map] || certain != declared : certain > 0);
                plan.affected = plan.affected || plan.held[item];
            }
        }
        if (!links.items.empty()) {
            std::vector<std::uint32_t> ranks(links.item_count);
            std::transform(links.items.begin(), links.items.end(), ranks.begin(),
                           [](const ItemLinks& item) { return item.rank; });
            plan.new_index = place_items(ranks, plan.held);
        }
    }
    for (std::size_t map = 0; map < maps.size(); ++map) {
        const std::size_t target = families.target[map];
        const MapLinks& links = *maps[map];
        if (target == NO_MAP || links.items.empty() || plans[target].new_index.empty()) {
            continue;  // links into a map without links of its own name held items only
        }
        const std::vector<std::uint32_t>& new_index = plans[target].new_index;
        MapPlan& plan = plans[map];
        plan.relink.assign(links.item_count, NO_INDEX);
        for (std::size_t item = 0; item < links.item_count; ++item) {
            const std::int64_t parent_index = links.items[item].parent_index;
            if (!names_item(parent_index, new_index.size())) {
                continue;
            }
            const std::uint32_t moved_to = new_index[static_cast<std::size_t>(parent_index)];
            if (moved_to != parent_index) {
                plan.relink[item] = moved_to;
                plan.affected = true;
                plan.follows = target;
            }
        }
    }
    return plans;
}

}  // namespace veldrith
