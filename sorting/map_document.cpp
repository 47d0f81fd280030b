#include "map_document.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "archetype_order.h"
#include "fault_points.h"
#include "file_digest.h"
#include "platform_files.h"

namespace veldrith {

namespace {

enum class NameSearch { none, looking, collecting };

// The root's first `name` and `parent` elements, while they are read.
enum class RootText { none, name, parent };

struct SecondPart;

struct Loader {
    explicit Loader(MapDocument& loaded)
        : document(loaded), writer(loaded.bytes, loaded.line_break) {}

    MapDocument& document;
    LayoutWriter writer;
    SecondPart* second = nullptr;  // the rest of the file, read at once on another thread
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

void trim(std::string& text) {
    const auto first =
        std::find_if_not(text.begin(), text.end(), [](char c) { return is_xml_space(c); });
    const auto last =
        std::find_if_not(text.rbegin(), text.rend(), [](char c) { return is_xml_space(c); });
    text = first < last.base() ? std::string(first, last.base()) : std::string();
}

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
        if (loader.document.record_details) {
            loader.document.details.back().parent_index = loader.place;
        }
    }
    if (loader.document.lay_out) {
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
        if (loader.document.record_details) {
            loader.document.details.back().num_children = loader.place;
        }
    } else if (loader.document.record_details && !loader.seen_guid && named(name, "guid")) {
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
    if (document.record_details) {
        EntityDetails& details = document.details.back();
        details.name_begin = document.names.size();
        document.names += loader.name;
        details.name_end = document.names.size();
    }
}

// The part of a large file from a child of `entities` on, read on a second thread while the
// first reads up to it. The first reading, once there, takes what the second made if it read the
// rest to the end; if not (the rest is malformed, the child was no child of `entities` but text
// that looked like one), it reads on alone, as if there had been no second part.
struct SecondPart {
    SecondPart(const std::filesystem::path& file_path, std::uint64_t at, std::size_t chunk)
        : path(file_path), offset(at), chunk_size(chunk) {}

    const std::filesystem::path& path;
    std::uint64_t offset;
    std::size_t chunk_size;
    // Of the file the first reading reads: the second reads the same one, or nothing (the name
    // may have been given to another file meanwhile).
    std::optional<FileIdentity> identity;
    bool decided = false;  // the first reading is past the offset: taken or not
    MapDocument document;  // what the second reading made
    std::optional<Loader> loader;
    bool read_to_end = false;
    std::jthread thread;  // last: stopped and joined before what it uses goes
};

// Where a second part of `file` may begin: the first entity's `Item` start tag at or past `from`,
// nearby, or failing that the first `Item` start tag. None (0) when the file holds none there.
// The file is left at its start.
std::uint64_t second_part_offset(File& file, const std::filesystem::path& path,
                                 std::uint64_t from) {
    constexpr std::size_t WINDOW = std::size_t{64} << 10;
    read_from(file, from, path);
    std::string window(WINDOW, '\0');
    std::size_t size = 0;
    for (std::size_t read = 1; read != 0 && size < WINDOW; size += read) {
        read = read_some(file, window.data() + size, WINDOW - size, path);
    }
    read_from(file, 0, path);
    const std::string_view text(window.data(), size);
    // The types map editors give the children of `entities`; an `Item` without one may be an
    // entity's extension, deeper down, where no second part can begin.
    std::size_t entity = std::string_view::npos;
    for (const std::string_view tag :
         {"<Item type=\"CEntityDef\"", "<Item type=\"CMloInstanceDef\""}) {
        entity = std::min(entity, text.find(tag));
    }
    if (entity != std::string_view::npos) {
        return from + entity;
    }
    constexpr std::string_view TAG = "<Item";
    for (auto at = text.find(TAG); at != std::string_view::npos; at = text.find(TAG, at + 1)) {
        if (at + TAG.size() < text.size() &&
            std::string_view(" \t\r\n/>").find(text[at + TAG.size()]) != std::string_view::npos) {
            return from + at;
        }
    }
    return 0;
}

void on_start(void* user, const char* name, const char** attributes);
void on_end(void* user, const char* name);
void on_characters(void* user, const char* data, int length);

// Starts the second reading once the first is inside `entities`, before the second's offset.
void start_second_part(Loader& first) {
    SecondPart& second = *first.second;
    if (second.decided) {
        return;  // `entities` begins past the offset
    }
    second.document.line_break = first.document.line_break;
    second.document.has_entities = true;
    Loader& loader = second.loader.emplace(second.document);
    loader.depth = ITEM_DEPTH;
    loader.in_entities = true;
    loader.seen_name = first.seen_name;  // the root's fields before `entities` are all read
    loader.seen_parent = first.seen_parent;
    loader.writer.continue_captured_children(ITEM_DEPTH);
    try {
        second.thread =
            std::jthread([&second, &loader,
                          open_tags = "<" + first.root_name + "><entities>"](std::stop_token stop) {
                try {
                    test_fault_point("second part", second.path);
                    File file = open_for_reading(second.path);
                    if (!second.identity || file_identity(file) != second.identity) {
                        return;
                    }
                    const XmlCallbacks callbacks{&loader, on_start, on_end, on_characters};
                    second.read_to_end =
                        read_xml_file_from(std::move(file), second.path, second.offset, open_tags,
                                           second.chunk_size, callbacks, std::move(stop));
                } catch (...) {
                    // Whatever went wrong is met again, and reported, by the first reading.
                    second.read_to_end = false;
                }
            });
    } catch (const std::system_error&) {
        second.decided = true;  // no thread: the first reading reads it all
    }
}

// The second part's records and bytes, after the first's.
void join_second_part(Loader& first, SecondPart& second) {
    MapDocument& document = first.document;
    MapDocument& rest = second.document;
    Loader& loader = *second.loader;
    first.writer.hand_over_before_child();
    // The first part ends with its last child's tail, the second begins with a child: the gap
    // between them lies outside every range an export writes.
    const std::size_t shift = document.bytes.append_blocks(std::move(rest.bytes));
    // Each list is joined at its final size, and the second part's copy freed before the next
    // is joined: the lists are the largest thing besides the bytes.
    {
        const std::vector<CapturedChild> captured = loader.writer.take_captured();
        document.children = first.writer.take_captured();
        document.children.reserve(document.children.size() + captured.size());
        for (CapturedChild child : captured) {
            child.begin += shift;
            child.end += shift;
            child.tail_end += shift;
            document.children.push_back(child);
        }
        document.children_end = loader.writer.captured_end() + shift;
    }
    test_fault_point("join", second.path);  // as when the lists find no room
    const std::size_t key_shift = document.keys.size();
    document.keys.reserve(document.keys.size() + rest.keys.size());
    document.keys += rest.keys;
    rest.keys = std::string();
    document.records.reserve(document.records.size() + rest.records.size());
    for (EntityRecord record : rest.records) {
        record.key_begin += key_shift;
        record.key_end += key_shift;
        record.link_at += record.link_length != 0 ? shift : 0;
        document.records.push_back(record);
    }
    rest.records = std::vector<EntityRecord>();
    document.name += rest.name;  // one of the two is empty: only the first is read
    document.parent += rest.parent;
    document.has_parent_map = document.has_parent_map || rest.has_parent_map;
    document.read_in_two_parts = true;
}

// Called by the first reading at the first start tag at or past the second part's offset.
bool hand_over(void* user, bool exact) {
    Loader& first = *static_cast<Loader*>(user);
    SecondPart& second = *first.second;
    second.decided = true;
    if (!second.thread.joinable()) {
        return false;
    }
    // Only a child of `entities` that begins exactly there is where the second reading began;
    // one child at least comes before it, so that the gap between the parts' bytes lies between
    // two children.
    const bool taken =
        exact && first.in_entities && first.depth == ITEM_DEPTH && !first.document.records.empty();
    if (!taken) {
        second.thread.request_stop();
    }
    second.thread.join();
    if (!taken || !second.read_to_end) {
        second.loader.reset();
        second.document = MapDocument();  // its memory, for the first reading's rest
        return false;
    }
    join_second_part(first, second);
    return true;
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
    if (document.lay_out) {
        loader.writer.start_element(name, attributes);
    }
    if (depth == 0) {
        loader.root_name = name;
    }
    if (depth == ENTITIES_DEPTH && !document.has_entities && named(name, "entities")) {
        document.has_entities = true;
        loader.in_entities = true;
        loader.writer.capture_children();
        if (loader.second != nullptr) {
            start_second_part(loader);
        }
    } else if (depth == ENTITIES_DEPTH) {
        start_root_field(loader, name);
    } else if (depth == ITEM_DEPTH && loader.in_entities) {
        EntityRecord record;
        record.is_item = named(name, "Item");
        document.records.push_back(record);
        if (document.record_details) {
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
    if (document.lay_out) {
        loader.writer.end_element(name);
    }
    if (depth == ENTITIES_DEPTH && document.has_parent_map && !document.lay_out_child_map &&
        document.lay_out) {
        document.lay_out = false;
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
    if (loader.document.lay_out) {
        loader.writer.characters(data, size);
    }
}

}  // namespace

EditorInteger read_editor_integer(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    EditorInteger read;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    std::size_t at = begin;
    const bool negative = at < end && text[at] == '-';
    at += at < end && (text[at] == '-' || text[at] == '+') ? 1 : 0;
    if (at == end) {
        return read;
    }
    std::int64_t magnitude = 0;
    for (; at < end; ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return read;
        }
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > std::int64_t{INT32_MAX} + (negative ? 1 : 0)) {
            return read;
        }
    }
    read.value = negative ? -magnitude : magnitude;
    read.digits_begin = begin;
    read.digits_length = end - begin;
    return read;
}

XmlReadResult load_map_document(const std::filesystem::path& path, std::size_t chunk_size,
                                MapDocument& document) {
    Loader loader(document);
    if (document.lay_out) {
        loader.writer.declaration();
    }
    XmlCallbacks callbacks{&loader, on_start, on_end, on_characters};
    if (document.record_details) {
        callbacks.start_place = &loader.place;
    }
    ContentDigest digest;
    if (document.take_digest) {
        callbacks.digest = &digest;
    }
    File file = open_for_reading(path);
    std::optional<SecondPart> second;
    if (document.spare_core) {
        const std::uint64_t size = veldrith::file_size(path).value_or(0);
        // A second part needs the whole document laid out, and a reader of its own bytes.
        if (size >= document.two_parts_from_size && document.lay_out &&
            document.lay_out_child_map && !document.record_details && !document.take_digest) {
            const std::uint64_t from =
                document.second_part_search == UINT64_MAX ? size / 2 : document.second_part_search;
            const std::uint64_t offset = second_part_offset(file, path, from);
            if (offset != 0 && offset <= largest_hand_over_offset()) {
                second.emplace(path, offset, chunk_size);
                second->identity = file_identity(file);
                loader.second = &*second;
                callbacks.hand_over_at = offset;
                callbacks.hand_over = hand_over;
            }
        }
        if (!second) {
            // Laid out, a map takes about the room it takes on disk.
            document.bytes.prepare_blocks_ahead(static_cast<std::size_t>(size));
        }
    }
    XmlReadResult result = read_xml_file(std::move(file), path, chunk_size, callbacks);
    document.bytes.stop_preparing();
    second.reset();  // a second reading not taken stops
    if (document.take_digest) {
        document.digest = digest.value();
    }
    trim(document.name);
    trim(document.parent);
    if (result.status == XmlStatus::ok && document.has_entities && document.lay_out) {
        if (!document.read_in_two_parts) {
            document.children = loader.writer.take_captured();
            document.children_end = loader.writer.captured_end();
        }
        // Both lists follow the same start tags; they can only differ through a fault here.
        if (document.children.size() != document.records.size()) {
            throw std::logic_error("entity records and their bytes disagree");
        }
    }
    return result;
}

}  // namespace veldrith
