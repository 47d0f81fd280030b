#include "map_document.h"

#include <cstring>

#include "archetype_order.h"

namespace veldrith {

namespace {

// Depths of the elements the sort looks at; the root stands at depth 0.
constexpr std::size_t ENTITIES_DEPTH = 1;
constexpr std::size_t ITEM_DEPTH = 2;
constexpr std::size_t ARCHETYPE_NAME_DEPTH = 3;

enum class NameSearch { none, looking, collecting };

struct Loader {
    MapDocument& document;
    LayoutWriter writer;
    std::size_t depth = 0;  // elements open now
    bool in_entities = false;
    NameSearch name_search = NameSearch::none;
    std::string name;  // character data of the archetypeName being read
};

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
    } else if (depth == ARCHETYPE_NAME_DEPTH && loader.name_search == NameSearch::looking &&
               std::strcmp(name, "archetypeName") == 0) {
        loader.name_search = NameSearch::collecting;
        loader.name.clear();
    }
}

void on_end(void* user, const char* name) {
    Loader& loader = *static_cast<Loader*>(user);
    const std::size_t depth = --loader.depth;
    if (loader.name_search == NameSearch::collecting && depth == ARCHETYPE_NAME_DEPTH) {
        finish_name(loader);
    } else if (depth == ITEM_DEPTH) {
        loader.name_search = NameSearch::none;
    } else if (depth == ENTITIES_DEPTH) {
        loader.in_entities = false;
    }
    loader.writer.end_element(name);
}

void on_characters(void* user, const char* data, int length) {
    Loader& loader = *static_cast<Loader*>(user);
    if (loader.name_search == NameSearch::collecting) {
        loader.name.append(data, static_cast<std::size_t>(length));
    }
    loader.writer.characters(data, static_cast<std::size_t>(length));
}

}  // namespace

XmlReadResult load_map_document(const std::filesystem::path& path, std::size_t chunk_size,
                                MapDocument& document) {
    Loader loader{
        document, LayoutWriter(document.bytes, document.line_break), 0, false, NameSearch::none,
        {}};
    loader.writer.declaration();
    const XmlCallbacks callbacks{&loader, on_start, on_end, on_characters};
    XmlReadResult result = read_xml_file(path, chunk_size, callbacks);
    if (result.status == XmlStatus::ok && document.has_entities) {
        document.children = loader.writer.take_captured();
        document.children_end = loader.writer.captured_end();
    }
    return result;
}

}  // namespace veldrith
