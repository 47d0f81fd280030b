#include "archetype_order.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>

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

namespace {

// Which items (by their index among the items) must keep their places: those with LOD
// children, and, when the map has no parent map, those that an item's parentIndex names.
std::vector<bool> held_items(const MapDocument& document, const std::vector<std::size_t>& items) {
    std::vector<bool> held(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const EntityRecord& item = document.records[items[i]];
        held[i] = held[i] || item.has_lod_children;
        if (!document.has_parent_map && item.parent_index < items.size()) {
            held[item.parent_index] = true;
        }
    }
    return held;
}

}  // namespace

EntityOrder order_entities(const MapDocument& document) {
    // Keys sit beside their indices so that comparisons do not hop through the records.
    struct Named {
        std::string_view key;
        std::size_t child;
    };
    EntityOrder result;
    result.children.reserve(document.records.size());
    std::vector<std::size_t> items;  // child index of each item, in document order
    for (std::size_t i = 0; i < document.records.size(); ++i) {
        if (document.records[i].is_item) {
            items.push_back(i);
        } else {
            result.children.push_back(i);
        }
    }
    const std::vector<bool> held = held_items(document, items);
    std::vector<Named> named;
    std::vector<std::size_t> unnamed;
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
        const EntityRecord& record = document.records[items[slot]];
        if (held[slot]) {
            ++result.count_kept;
        } else if (record.named) {
            named.push_back({document.key(record), items[slot]});
        } else {
            unnamed.push_back(items[slot]);
        }
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return a.key < b.key; });
    result.count_sorted = named.size();

    std::size_t next_named = 0;
    std::size_t next_unnamed = 0;
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
        if (held[slot]) {
            result.children.push_back(items[slot]);
        } else if (next_named < named.size()) {
            result.children.push_back(named[next_named++].child);
        } else {
            result.children.push_back(unnamed[next_unnamed++]);
        }
    }
    return result;
}

}  // namespace veldrith
