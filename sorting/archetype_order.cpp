#include "archetype_order.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "map_document.h"

namespace veldrith {

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void check(UErrorCode status) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(u_errorName(status));
    }
}

}  // namespace

void append_sort_key(std::string_view name, std::string& keys) {
    if (is_ascii(name)) {
        for (const char c : name) {
            keys.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    std::u16string utf16(name.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &length, name.data(),
                  static_cast<int32_t>(name.size()), &status);
    check(status);
    utf16.resize(static_cast<std::size_t>(length));

    // Lower-casing may lengthen the text (U+0130 becomes two code points).
    std::u16string lower(utf16.size() + 16, u'\0');
    status = U_ZERO_ERROR;
    length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(),
                          static_cast<int32_t>(utf16.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        u_strToLower(lower.data(), length, utf16.data(), static_cast<int32_t>(utf16.size()), "",
                     &status);
    }
    check(status);
    lower.resize(static_cast<std::size_t>(length));

    status = U_ZERO_ERROR;
    const std::size_t at = keys.size();
    keys.resize(at + lower.size() * 3);  // at most three UTF-8 bytes per UTF-16 unit
    u_strToUTF8(keys.data() + at, static_cast<int32_t>(keys.size() - at), &length, lower.data(),
                static_cast<int32_t>(lower.size()), &status);
    check(status);
    keys.resize(at + static_cast<std::size_t>(length));
}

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
            ++result.count_kept;
        } else if (document.records[items[item]].named) {
            ++result.count_sorted;
        }
    }
    return result;
}

}  // namespace veldrith
