#include "second_part.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fault_points.h"

namespace veldrith::loading {

namespace {

// Where a second part of `file` may begin: the first entity's `Item` start tag at or past `from`,
// nearby, or failing that the first `Item` start tag. None (0) when the file holds none there.
// The file is left at its start.
std::uint64_t second_part_offset(File& file, const std::filesystem::path& path,
                                 std::uint64_t from) {
    constexpr std::size_t WINDOW = std::size_t{64} << 10;
    read_from(file, from, path);
    std::string window(WINDOW, '\0');
    window.resize(read_up_to(file, window.data(), window.size(), path));
    read_from(file, 0, path);
    const std::string_view text(window);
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

}  // namespace

void plan_second_part(File& file, const std::filesystem::path& path, std::uint64_t from,
                      std::size_t chunk_size, Loader& first, XmlCallbacks& callbacks,
                      std::optional<SecondPart>& second) {
    const std::uint64_t offset = second_part_offset(file, path, from);
    if (offset == 0 || offset > largest_hand_over_offset()) {
        return;
    }
    second.emplace(path, offset, chunk_size);
    second->identity = file_identity(file);
    first.second = &*second;
    first.start_second = start_second_part;
    callbacks.hand_over_at = offset;
    callbacks.hand_over = hand_over;
}

// Starts the second reading once the first is inside `entities`, before the second's offset.
void start_second_part(Loader& first) {
    SecondPart& second = *first.second;
    if (second.decided) {
        return;  // `entities` begins past the offset
    }
    second.document.has_entities = true;
    Loader& loader = second.loader.emplace(second.document, first.options);
    loader.expected_bytes =
        first.expected_bytes > second.offset ? first.expected_bytes - second.offset : 0;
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
                    XmlCallbacks callbacks{&loader, on_start, on_end, on_characters};
                    callbacks.cancel = loader.options.cancel;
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

}  // namespace veldrith::loading
