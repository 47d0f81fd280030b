// The loader of a map document: its state while the parser's events come in, and its handlers
// for them (XmlCallbacks). One reading has one loader; a map read in two parts has two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "layout_writer.h"
#include "load_options.h"
#include "map_document.h"
#include "xml_reader.h"

namespace veldrith::loading {

enum class NameSearch { none, looking, collecting };

// The root's first `name` and `parent` elements, while they are read.
enum class RootText { none, name, parent };

struct SecondPart;

// What a reading knows of the map while its events come in.
struct Loader {
    Loader(MapDocument& loaded, const LoadOptions& asked)
        : document(loaded),
          options(asked),
          writer(loaded.bytes, asked.line_break),
          laying_out(asked.lay_out) {}

    MapDocument& document;
    const LoadOptions& options;
    LayoutWriter writer;
    // Whether the bytes are still being laid out: as asked, until a map to be read for its
    // records only (LoadOptions::lay_out_child_map) turns out to name a parent map.
    bool laying_out;
    SecondPart* second = nullptr;  // the rest of the file, read at once on another thread
    // Starts `second` once the reading is inside `entities` (set with it).
    void (*start_second)(Loader&) = nullptr;
    // The bytes of the file whose children this reading's lists will hold (0: not known), and
    // where those children's laid-out bytes begin: the lists are sized from them (size_lists).
    std::uint64_t expected_bytes = 0;
    std::size_t children_at = 0;
    std::string root_name;
    XmlPlace place;         // of the start tag being handled, when details are recorded
    std::size_t depth = 0;  // elements open now
    bool in_entities = false;
    NameSearch name_search = NameSearch::none;
    std::string name;  // character data of the archetypeName being read
    RootText root_text = RootText::none;
    bool seen_name = false;
    bool seen_parent = false;
    // First fields of the current Item.
    bool seen_num_children = false;
    bool seen_parent_index = false;
    bool seen_guid = false;
};

void on_start(void* user, const char* name, const char** attributes);
void on_end(void* user, const char* name);
void on_characters(void* user, const char* data, int length);

// Takes the XML white space off both ends of `text`.
void trim_xml_space(std::string& text);

}  // namespace veldrith::loading
