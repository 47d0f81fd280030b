#include "map_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "sort_key.h"

namespace veldrith::loading {

namespace {

// Whether an element's or attribute's name is `wanted`. Most names met differ in their first
// letter, which is compared before any call.
bool named(const char* name, const char* wanted) {
    return name[0] == wanted[0] && std::strcmp(name, wanted) == 0;
}

// The attribute `name` (its name, then its value), if the element has one.
const char* const* find_attribute(const char** attributes, const char* name) {
    for (; attributes[0] != nullptr; attributes += 2) {
        if (named(attributes[0], name)) {
            return attributes;
        }
    }
    return nullptr;
}

// A guid written exactly as -?[0-9]+. Values beyond the 64-bit range are clamped: they only
// need to compare as large.
std::int64_t decimal_value(const char* digits) {
    const bool negative = *digits == '-';
    digits += negative ? 1 : 0;
    if (*digits == '\0') {
        return NO_VALUE;
    }
    std::int64_t magnitude = 0;
    for (; *digits != '\0'; ++digits) {
        if (*digits < '0' || *digits > '9') {
            return NO_VALUE;
        }
        const int digit = *digits - '0';
        magnitude = magnitude > (INT64_MAX - digit) / 10 ? INT64_MAX : magnitude * 10 + digit;
    }
    return negative ? -magnitude : magnitude;
}

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_xml_space(const char* data, std::size_t length) {
    return std::all_of(data, data + length, [](char c) { return is_xml_space(c); });
}

}  // namespace

void trim_xml_space(std::string& text) {
    const auto first =
        std::find_if_not(text.begin(), text.end(), [](char c) { return is_xml_space(c); });
    const auto last =
        std::find_if_not(text.rbegin(), text.rend(), [](char c) { return is_xml_space(c); });
    text = first < last.base() ? std::string(first, last.base()) : std::string();
}

namespace {

// Starts an Item's child; the fields that tie entities together by position are read here, the
// parentIndex value's place noted so that it can be rewritten.
void start_item_field(Loader& loader, const char* name, const char** attributes) {
    EntityRecord& record = loader.document.records.back();
    const char* const* value = nullptr;
    EditorInteger parent_index;
    if (!loader.seen_parent_index && named(name, "parentIndex")) {
        loader.seen_parent_index = true;
        value = find_attribute(attributes, "value");
        if (value != nullptr) {
            parent_index = read_editor_integer(value[1]);
            record.parent_index = parent_index.value;
        }
        if (loader.options.record_details) {
            loader.document.details.back().parent_index = loader.place;
        }
    }
    if (loader.laying_out) {
        const bool watched = value != nullptr && is_integer(record.parent_index);
        loader.writer.start_element(name, attributes,
                                    watched ? static_cast<std::size_t>(value - attributes) / 2
                                            : LayoutWriter::NO_ATTRIBUTE);
        if (watched) {
            // White space before the sign may be written as character references.
            record.link_at = loader.writer.watched_at() + escaped_attribute_length(std::string_view(
                                                              value[1], parent_index.digits_begin));
            record.link_length = static_cast<std::uint32_t>(parent_index.digits_length);
        }
    }
    if (!loader.seen_num_children && named(name, "numChildren")) {
        loader.seen_num_children = true;
        value = find_attribute(attributes, "value");
        record.num_children = value != nullptr ? read_editor_integer(value[1]).value : NO_VALUE;
        if (loader.options.record_details) {
            loader.document.details.back().num_children = loader.place;
        }
    } else if (loader.options.record_details && !loader.seen_guid && named(name, "guid")) {
        loader.seen_guid = true;
        value = find_attribute(attributes, "value");
        const std::int64_t guid = value != nullptr ? decimal_value(value[1]) : NO_VALUE;
        loader.document.details.back().guid = guid > 0 ? static_cast<std::uint64_t>(guid) : 0;
    }
}

void finish_name(Loader& loader) {
    loader.name_search = NameSearch::none;
    if (loader.name.empty()) {
        return;
    }
    MapDocument& document = loader.document;
    EntityRecord& record = document.records.back();
    record.named = true;
    record.key_begin = document.keys.size();
    append_sort_key(loader.name, document.keys);
    record.key_end = document.keys.size();
    if (loader.options.record_details) {
        EntityDetails& details = document.details.back();
        details.name_begin = document.names.size();
        document.names += loader.name;
        details.name_end = document.names.size();
    }
}

// The lists grow by one entry per child of `entities`. Grown by doubling, they would touch
// about twice their final size in fresh memory, and copy it: they are sized once instead, from
// the room the first children take laid out (about what they take in the file; a fifth more
// covers a change of indentation) and the file's size. Never more than the file's size in all,
// keys included (Windows commits what is reserved), and not at all when there is no room.
void size_lists(Loader& loader) {
    MapDocument& document = loader.document;
    const std::size_t count = document.records.size();
    const std::size_t used = document.bytes.size() - loader.children_at;
    if (loader.expected_bytes == 0 || used == 0) {
        return;
    }
    const double estimate = static_cast<double>(count) *
                            static_cast<double>(loader.expected_bytes) / static_cast<double>(used) *
                            1.2;
    // Key bytes per child so far, not rounded down: names may be a byte or two long.
    const double key_bytes = static_cast<double>(document.keys.size()) / static_cast<double>(count);
    const double most =
        static_cast<double>(loader.expected_bytes) /
        (static_cast<double>(sizeof(EntityRecord) + sizeof(CapturedChild)) + key_bytes);
    const auto children = static_cast<std::size_t>(std::min(estimate, most));
    if (children <= count) {
        return;
    }
    try {
        document.records.reserve(children);
        loader.writer.reserve_captured(children);
        document.keys.reserve(static_cast<std::size_t>(static_cast<double>(children) * key_bytes));
    } catch (const std::bad_alloc&) {
        // They grow as they go.
    }
}

void start_root_field(Loader& loader, const char* name) {
    if (loader.root_text != RootText::none) {
        return;
    }
    if (!loader.seen_name && named(name, "name")) {
        loader.seen_name = true;
        loader.root_text = RootText::name;
        loader.document.name_place = loader.place;
    } else if (!loader.seen_parent && named(name, "parent")) {
        loader.seen_parent = true;
        loader.root_text = RootText::parent;
        loader.document.parent_place = loader.place;
    }
}

}  // namespace

void on_start(void* user, const char* name, const char** attributes) {
    Loader& loader = *static_cast<Loader*>(user);
    MapDocument& document = loader.document;
    const std::size_t depth = loader.depth++;
    if (loader.name_search == NameSearch::collecting) {
        finish_name(loader);  // only the text before archetypeName's first child counts
    }
    if (loader.root_text == RootText::parent) {
        document.has_parent_map = true;  // an element inside holds more than space
    }
    if (depth == ITEM_FIELD_DEPTH && loader.in_entities) {
        if (loader.name_search == NameSearch::looking && named(name, "archetypeName")) {
            loader.name_search = NameSearch::collecting;
            loader.name.clear();
        }
        start_item_field(loader, name, attributes);
        return;
    }
    if (loader.laying_out) {
        loader.writer.start_element(name, attributes);
    }
    if (depth == 0) {
        loader.root_name = name;
    }
    if (depth == ENTITIES_DEPTH && !document.has_entities && named(name, "entities")) {
        document.has_entities = true;
        loader.in_entities = true;
        loader.writer.capture_children();
        loader.children_at = document.bytes.size();
        if (loader.start_second != nullptr) {
            loader.start_second(loader);
        }
    } else if (depth == ENTITIES_DEPTH) {
        start_root_field(loader, name);
    } else if (depth == ITEM_DEPTH && loader.in_entities) {
        EntityRecord record;
        record.is_item = named(name, "Item");
        document.records.push_back(record);
        // Enough children to tell the room they take, early enough to matter.
        constexpr std::size_t SIZE_LISTS_AT = 1024;
        if (document.records.size() == SIZE_LISTS_AT && loader.laying_out) {
            size_lists(loader);
        }
        if (loader.options.record_details) {
            document.details.push_back({loader.place, {}, {}});
        }
        loader.name_search = record.is_item ? NameSearch::looking : NameSearch::none;
        loader.seen_num_children = !record.is_item;
        loader.seen_parent_index = !record.is_item;
        loader.seen_guid = !record.is_item;
    }
}

void on_end(void* user, const char* name) {
    Loader& loader = *static_cast<Loader*>(user);
    const std::size_t depth = --loader.depth;
    if (loader.name_search == NameSearch::collecting && depth == ITEM_FIELD_DEPTH) {
        finish_name(loader);
    } else if (depth == ITEM_DEPTH) {
        loader.name_search = NameSearch::none;
    } else if (depth == ENTITIES_DEPTH) {
        loader.in_entities = false;
        const std::string& parent = loader.document.parent;
        if (loader.root_text == RootText::parent && !is_xml_space(parent.data(), parent.size())) {
            loader.document.has_parent_map = true;
        }
        loader.root_text = RootText::none;
    }
    MapDocument& document = loader.document;
    if (loader.laying_out) {
        loader.writer.end_element(name);
    }
    if (depth == ENTITIES_DEPTH && document.has_parent_map && !loader.options.lay_out_child_map &&
        loader.laying_out) {
        loader.laying_out = false;
        document.bytes = OutputBuffer();  // its blocks serve the next document
    }
}

void on_characters(void* user, const char* data, int length) {
    Loader& loader = *static_cast<Loader*>(user);
    const auto size = static_cast<std::size_t>(length);
    if (loader.name_search == NameSearch::collecting) {
        loader.name.append(data, size);
    } else if (loader.root_text == RootText::name) {
        loader.document.name.append(data, size);
    } else if (loader.root_text == RootText::parent) {
        loader.document.parent.append(data, size);
    }
    if (loader.laying_out) {
        loader.writer.characters(data, size);
    }
}

}  // namespace veldrith::loading
