#include "archetype_order.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "map_document.h"

namespace veldrith {

std::vector<std::uint32_t> item_ranks(const MapDocument& document) {
    // Keys sit beside their indices so that comparisons do not hop through the records.
    struct Named {
        std::string_view key;
        std::uint32_t item;
    };
    std::vector<Named> named;
    named.reserve(document.records.size());  // at most: no second list while it grows
    std::vector<std::uint32_t> unnamed;
    std::uint32_t count = 0;
    for (const EntityRecord& record : document.records) {
        if (!record.is_item) {
            continue;
        }
        if (record.named) {
            named.push_back({document.key(record), count});
        } else {
            unnamed.push_back(count);
        }
        ++count;
    }
    // Equal names keep their order; told apart by index, no merge buffer is needed for that.
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        const int order = a.key.compare(b.key);
        return order < 0 || (order == 0 && a.item < b.item);
    });
    std::vector<std::uint32_t> ranks(count);
    std::uint32_t rank = 0;
    for (const Named& item : named) {
        ranks[item.item] = rank++;
    }
    for (const std::uint32_t item : unnamed) {
        ranks[item] = rank++;
    }
    return ranks;
}

std::vector<std::uint32_t> place_items(const std::vector<std::uint32_t>& ranks,
                                       const std::vector<bool>& held) {
    const auto is_held = [&](std::size_t item) { return item < held.size() && held[item]; };
    std::vector<std::uint32_t> by_rank(ranks.size());
    for (std::size_t item = 0; item < ranks.size(); ++item) {
        by_rank[ranks[item]] = static_cast<std::uint32_t>(item);
    }
    std::vector<std::uint32_t> new_index(ranks.size());
    std::size_t slot = 0;
    for (const std::uint32_t item : by_rank) {
        if (is_held(item)) {
            new_index[item] = item;
            continue;
        }
        while (is_held(slot)) {
            ++slot;
        }
        new_index[item] = static_cast<std::uint32_t>(slot++);
    }
    return new_index;
}

EntityOrder order_entities(const MapDocument& document, const std::vector<std::uint32_t>& ranks,
                           const std::vector<bool>& held) {
    EntityOrder result;
    result.children.reserve(document.records.size());
    std::vector<std::size_t> items;          // child index of each item, in document order
    items.reserve(document.records.size());  // at most
    for (std::size_t i = 0; i < document.records.size(); ++i) {
        if (document.records[i].is_item) {
            items.push_back(i);
        } else {
            result.children.push_back(i);
        }
    }
    const std::vector<std::uint32_t> new_index = place_items(ranks, held);
    const std::size_t first_item = result.children.size();
    result.children.resize(document.records.size());
    for (std::size_t item = 0; item < items.size(); ++item) {
        result.children[first_item + new_index[item]] = items[item];
        if (item < held.size() && held[item]) {
            ++result.count_held;
        } else if (document.records[items[item]].named) {
            ++result.count_sorted;
        }
    }
    return result;
}

}  // namespace veldrith
