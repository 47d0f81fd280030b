// What LOD links mean, read from what is on disk with a reader of its own (so that the check owes
// nothing to the loader it checks): after any run, each child's parentIndex must name the entity
// (guid and archetypeName) it named before.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veldrith::test {

// What a link means: the entity it names.
struct Entity {
    std::string archetype;
    std::string guid;
    bool operator==(const Entity&) const = default;
};

struct LinkedItem {
    Entity entity;
    std::string value;                      // the parentIndex value as written
    std::optional<long long> parent_index;  // when it is an integer as the map editors read one
    bool operator==(const LinkedItem&) const = default;
};

struct Map {
    std::string name;
    std::string parent;
    std::vector<LinkedItem> items;
};

// As .NET's and Python's integer parsers read it: white space around, a sign, 32 bits.
std::optional<long long> editor_integer(const std::string& value);

Map read_map(const std::filesystem::path& path);

// Map names match without regard to ASCII case or a trailing ".ymap".
std::string name_key(std::string name);

// The maps of a folder by file name.
std::map<std::string, Map> read_maps(const std::filesystem::path& folder);

// Each map as it is on disk after a run: its export where the run wrote one, its input
// otherwise.
std::map<std::string, Map> read_maps_on_disk(const std::map<std::string, Map>& before,
                                             const std::filesystem::path& inputs,
                                             const std::filesystem::path& exports);

// The files whose maps a map's parentIndex values may name: its own when it has no parent map,
// else every map of the parent's name (none when the parent is not among `maps`).
std::vector<std::string> targets_of(const std::string& file,
                                    const std::map<std::string, Map>& maps);

const LinkedItem& find_entity(const Map& map, const Entity& entity);

// Every link of `before` names, in `after`, the entity it named. A value that is not an integer
// may name anything: it stays as written, and so does the order of every map it may point into.
void expect_links_keep_meaning(const std::map<std::string, Map>& before,
                               const std::map<std::string, Map>& after);

}  // namespace veldrith::test
