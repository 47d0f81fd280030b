#include "map_document.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "archetype_order.h"

namespace veldrith {

namespace {

enum class NameSearch { none, looking, collecting };

// The root's first `parent` element, while it is read.
enum class ParentSearch { looking, reading, done };

struct Loader {
    MapDocument& document;
    LayoutWriter writer;
    std::size_t depth = 0;  // elements open now
    bool in_entities = false;
    NameSearch name_search = NameSearch::none;
    std::string name;  // character data of the archetypeName being read
    ParentSearch parent_search = ParentSearch::looking;
    bool seen_num_children = false;  // in the current Item
    bool seen_parent_index = false;
};

// An attribute's value, when it is a decimal integer written exactly as -?[0-9]+. Values
// beyond the 64-bit range are clamped: they only need to compare as large.
std::optional<std::int64_t> decimal_attribute(const char** attributes, const char* name) {
    for (; attributes[0] != nullptr; attributes += 2) {
        if (std::strcmp(attributes[0], name) != 0) {
            continue;
        }
        const char* digits = attributes[1];
        const bool negative = *digits == '-';
        digits += negative ? 1 : 0;
        if (*digits == '\0') {
            return std::nullopt;
        }
        std::int64_t magnitude = 0;
        for (; *digits != '\0'; ++digits) {
            if (*digits < '0' || *digits > '9') {
                return std::nullopt;
            }
            const int digit = *digits - '0';
            magnitude = magnitude > (INT64_MAX - digit) / 10 ? INT64_MAX : magnitude * 10 + digit;
        }
        return negative ? -magnitude : magnitude;
    }
    return std::nullopt;
}

bool is_xml_space(const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] != ' ' && data[i] != '\t' && data[i] != '\r' && data[i] != '\n') {
            return false;
        }
    }
    return true;
}

// Reads the fields of an Item's child that tie entities together by position.
void read_lod_field(Loader& loader, const char* name, const char** attributes) {
    EntityRecord& record = loader.document.records.back();
    if (!loader.seen_num_children && std::strcmp(name, "numChildren") == 0) {
        loader.seen_num_children = true;
        const auto value = decimal_attribute(attributes, "value");
        record.has_lod_children = value && *value > 0;
    } else if (!loader.seen_parent_index && std::strcmp(name, "parentIndex") == 0) {
        loader.seen_parent_index = true;
        const auto value = decimal_attribute(attributes, "value");
        if (value && *value >= 0) {
            record.parent_index =
                static_cast<std::uint32_t>(std::min<std::int64_t>(*value, NO_INDEX));
        }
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
}

void on_start(void* user, const char* name, const char** attributes) {
    Loader& loader = *static_cast<Loader*>(user);
    const std::size_t depth = loader.depth++;
    if (loader.name_search == NameSearch::collecting) {
        finish_name(loader);  // only the text before archetypeName's first child counts
    }
    loader.writer.start_element(name, attributes);
    if (loader.parent_search == ParentSearch::reading) {
        loader.document.has_parent_map = true;  // an element inside holds more than space
    }
    if (depth == ENTITIES_DEPTH && loader.parent_search == ParentSearch::looking &&
        std::strcmp(name, "parent") == 0) {
        loader.parent_search = ParentSearch::reading;
    }
    if (depth == ENTITIES_DEPTH && !loader.document.has_entities &&
        std::strcmp(name, "entities") == 0) {
        loader.document.has_entities = true;
        loader.in_entities = true;
        loader.writer.capture_children();
    } else if (depth == ITEM_DEPTH && loader.in_entities) {
        EntityRecord record;
        record.is_item = std::strcmp(name, "Item") == 0;
        loader.document.records.push_back(record);
        loader.name_search = record.is_item ? NameSearch::looking : NameSearch::none;
        loader.seen_num_children = !record.is_item;
        loader.seen_parent_index = !record.is_item;
    } else if (depth == ITEM_FIELD_DEPTH && loader.in_entities) {
        if (loader.name_search == NameSearch::looking && std::strcmp(name, "archetypeName") == 0) {
            loader.name_search = NameSearch::collecting;
            loader.name.clear();
        }
        read_lod_field(loader, name, attributes);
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
        if (loader.parent_search == ParentSearch::reading) {
            loader.parent_search = ParentSearch::done;
        }
    }
    loader.writer.end_element(name);
}

void on_characters(void* user, const char* data, int length) {
    Loader& loader = *static_cast<Loader*>(user);
    if (loader.name_search == NameSearch::collecting) {
        loader.name.append(data, static_cast<std::size_t>(length));
    } else if (loader.parent_search == ParentSearch::reading &&
               !is_xml_space(data, static_cast<std::size_t>(length))) {
        loader.document.has_parent_map = true;
    }
    loader.writer.characters(data, static_cast<std::size_t>(length));
}

}  // namespace

XmlReadResult load_map_document(const std::filesystem::path& path, std::size_t chunk_size,
                                MapDocument& document) {
    Loader loader{document,
                  LayoutWriter(document.bytes, document.line_break),
                  0,
                  false,
                  NameSearch::none,
                  {},
                  ParentSearch::looking,
                  false,
                  false};
    loader.writer.declaration();
    const XmlCallbacks callbacks{&loader, on_start, on_end, on_characters};
    XmlReadResult result = read_xml_file(path, chunk_size, callbacks);
    if (result.status == XmlStatus::ok && document.has_entities) {
        document.children = loader.writer.take_captured();
        document.children_end = loader.writer.captured_end();
        // Both lists follow the same start tags; they can only differ through a fault here.
        if (document.children.size() != document.records.size()) {
            throw std::logic_error("entity records and their bytes disagree");
        }
    }
    return result;
}

}  // namespace veldrith
