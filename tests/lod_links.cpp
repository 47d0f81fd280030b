/*
 * Reads map XML files into memory and checks that parent links between their entities still name
 * the same entities after an export. Expat callbacks fill a Map through a shared reader state, and
 * the folder helpers key those maps by file name. The final check takes one set of maps from
 * before and one from after, works out which maps each file's indices refer to, and compares the
 * entities found there. Links are compared by the entity they reach, since an index may rightly
 * change when entities move.
 */
#include "lod_links.h"

#include <expat.h>

#include <algorithm>
#include <memory>

#include "test_support.h"

namespace veldrith::test {

namespace {

// A reader of its own, so that the check owes nothing to the loader it checks.
struct MapReader {
    Map map;
    // Counts open elements, the root being 1: map fields sit at 2, entity items at 3 and their
    // fields at 4.
    int depth = 0;
    bool in_entities = false;
    // Set again for each item and cleared by its first parentIndex, so a repeated one is ignored.
    bool first_parent_index = false;
    std::string* text = nullptr;  // collecting into
};

void XMLCALL reader_start(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto& reader = *static_cast<MapReader*>(user);
    const std::string element = name;
    // Expat passes attributes as alternating names and values ended by a null pointer, hence the
    // step of two. A missing attribute gives an empty string.
    const auto value = [&]() -> std::string {
        for (; *attributes != nullptr; attributes += 2) {
            if (std::string(attributes[0]) == "value") {
                return attributes[1];
            }
        }
        return {};
    };
    ++reader.depth;
    if (reader.depth == 2 && element == "name") {
        reader.text = &reader.map.name;
    } else if (reader.depth == 2 && element == "parent") {
        reader.text = &reader.map.parent;
    } else if (reader.depth == 2 && element == "entities") {
        reader.in_entities = true;
    } else if (reader.in_entities && reader.depth == 3) {
        // Growing the vector may move its items, but the text pointer into an earlier item was
        // already cleared when that item's element closed.
        reader.map.items.emplace_back();
        reader.first_parent_index = true;
    } else if (reader.in_entities && reader.depth == 4) {
        LinkedItem& item = reader.map.items.back();
        if (element == "archetypeName") {
            reader.text = &item.entity.archetype;
        } else if (element == "guid") {
            item.entity.guid = value();
        } else if (element == "parentIndex" && reader.first_parent_index) {
            reader.first_parent_index = false;
            item.value = value();
            item.parent_index = editor_integer(item.value);
        }
    }
}

void XMLCALL reader_end(void* user, const XML_Char*) {
    auto& reader = *static_cast<MapReader*>(user);
    if (reader.depth == 2) {
        reader.in_entities = false;
    }
    // Cleared on every closing tag, so whitespace between elements is not appended to the last
    // field.
    reader.text = nullptr;
    --reader.depth;
}

void XMLCALL reader_text(void* user, const XML_Char* text, int length) {
    auto& reader = *static_cast<MapReader*>(user);
    if (reader.text != nullptr) {
        // Expat may deliver one element's text in several pieces, so each is appended rather than
        // assigned.
        reader.text->append(text, static_cast<std::size_t>(length));
    }
}

}  // namespace

// Accepts one optionally signed decimal number with whitespace around it: " +7 " gives 7, while
// "-", "1 2" and "2147483648" give no value.
std::optional<long long> editor_integer(const std::string& value) {
    const std::string space = " \t\r\n\v\f";
    const std::size_t begin = value.find_first_not_of(space);
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    const std::string number = value.substr(begin, value.find_last_not_of(space) + 1 - begin);
    const std::size_t digits = number[0] == '+' || number[0] == '-' ? 1 : 0;
    // The 12-character cap, sign included, keeps std::stoll from overflowing, so the 32-bit range
    // can be tested afterwards.
    if (number.size() == digits || number.size() > 12 ||
        number.find_first_not_of("0123456789", digits) != std::string::npos) {
        return std::nullopt;
    }
    const long long parsed = std::stoll(number);
    return parsed < INT32_MIN || parsed > INT32_MAX ? std::nullopt
                                                    : std::optional<long long>(parsed);
}

// A parse failure is recorded as a test failure but does not stop the caller, which receives
// whatever was read up to that point.
Map read_map(const std::filesystem::path& path) {
    const std::string bytes = read_bytes(path);
    MapReader reader;
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), XML_ParserFree);
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), reader_start, reader_end);
    XML_SetCharacterDataHandler(parser.get(), reader_text);
    EXPECT_EQ(XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE),
              XML_STATUS_OK)
        << path;
    return reader.map;
}

// Lowercasing comes first so that the suffix matches in either case: "Town_LOD.YMAP" becomes
// "town_lod".
std::string name_key(std::string name) {
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name.ends_with(".ymap") ? name.substr(0, name.size() - 5) : name;
}

std::map<std::string, Map> read_maps(const std::filesystem::path& folder) {
    std::map<std::string, Map> maps;
    for (const std::string& file : files_in(folder)) {
        maps[file] = read_map(folder / file);
    }
    return maps;
}

// Builds the state after an export for the same files as before: an exported copy wins, and a file
// that was not exported is read from the inputs.
std::map<std::string, Map> read_maps_on_disk(const std::map<std::string, Map>& before,
                                             const std::filesystem::path& inputs,
                                             const std::filesystem::path& exports) {
    std::map<std::string, Map> maps;
    for (const auto& [file, map] : before) {
        const bool exported = std::filesystem::is_regular_file(exports / file);
        maps[file] = read_map((exported ? exports : inputs) / file);
    }
    return maps;
}

// Finds the files whose items a parentIndex in this file counts through. Without a parent that is
// the file itself; otherwise each map whose inner name matches, which may be none or several.
std::vector<std::string> targets_of(const std::string& file,
                                    const std::map<std::string, Map>& maps) {
    const std::string parent = name_key(maps.at(file).parent);
    if (parent.empty()) {
        return {file};
    }
    std::vector<std::string> found;
    for (const auto& [other, map] : maps) {
        if (name_key(map.name) == parent) {
            found.push_back(other);
        }
    }
    return found;
}

const LinkedItem& find_entity(const Map& map, const Entity& entity) {
    const auto found = std::find_if(map.items.begin(), map.items.end(),
                                    [&](const LinkedItem& item) { return item.entity == entity; });
    EXPECT_NE(found, map.items.end()) << entity.archetype;
    // Static, so the returned reference stays valid when nothing matches and the test carries on
    // after the failure.
    static const LinkedItem missing;
    return found == map.items.end() ? missing : *found;
}

void expect_links_keep_meaning(const std::map<std::string, Map>& before,
                               const std::map<std::string, Map>& after) {
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [file, map] : before) {
        // Targets come from the earlier maps, and the same file names are then looked up in both
        // sets.
        const std::vector<std::string> targets = targets_of(file, before);
        for (const LinkedItem& item : map.items) {
            if (item.value.empty() || item.parent_index == -1) {
                continue;
            }
            const LinkedItem& moved = find_entity(after.at(file), item.entity);
            // A value that is not a readable integer must survive unchanged, and the entities it
            // might name must keep their positions. Entities added at the end of a target are
            // tolerated.
            if (!item.parent_index) {
                EXPECT_EQ(moved.value, item.value) << file;
                for (const std::string& target : targets) {
                    for (std::size_t at = 0; at < before.at(target).items.size(); ++at) {
                        EXPECT_EQ(after.at(target).items.at(at).entity,
                                  before.at(target).items[at].entity)
                            << target << ": moved, while " << file << " may name it";
                    }
                }
                continue;
            }
            const long long index = *item.parent_index;
            for (const std::string& target : targets) {
                const std::vector<LinkedItem>& named = before.at(target).items;
                if (index < 0 || static_cast<std::size_t>(index) >= named.size()) {
                    continue;  // names nothing there
                }
                ASSERT_TRUE(moved.parent_index) << file << ": " << moved.value;
                const std::vector<LinkedItem>& parents = after.at(target).items;
                ASSERT_LT(*moved.parent_index, static_cast<long long>(parents.size())) << file;
                // With A, B, C before and A, C after, a link of 2 must have become 1, as both
                // reach C.
                EXPECT_EQ(parents[*moved.parent_index].entity, named[index].entity)
                    << file << ": " << item.entity.archetype << " no longer names "
                    << named[index].entity.archetype << " in " << target;
            }
            // With no target or several, no single renumbering can be shown right, so the text
            // itself must stay the same.
            if (targets.size() != 1) {
                EXPECT_EQ(moved.value, item.value) << file << ": which map it names is unknown";
            }
        }
    }
}

}  // namespace veldrith::test
