// LOD families across the maps of a set: each case folder of data/lod_families holds `inputs/`,
// the `expected/` exports (LF line breaks) and `outcomes.tsv`. Beyond the bytes, every link is
// checked for meaning with a reader of its own: after the sort, each child's parentIndex names
// the entity (guid and archetypeName) it named before.
#include <expat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "map_check.h"
#include "map_set.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

std::filesystem::path families_dir() {
    return data_dir() / "lod_families";
}

std::vector<std::string> family_cases() {
    std::vector<std::string> cases = files_in(families_dir());
    std::erase(cases, "README.md");
    return cases;
}

// What a link means: the entity it names.
struct Entity {
    std::string archetype;
    std::string guid;
    bool operator==(const Entity&) const = default;
};

struct LinkedItem {
    Entity entity;
    long long parent_index = -1;  // -1 also for a value that is not a plain integer
};

struct Map {
    std::string name;
    std::string parent;
    std::vector<LinkedItem> items;
};

// A reader of its own, so that the check owes nothing to the loader it checks.
struct MapReader {
    Map map;
    int depth = 0;
    bool in_entities = false;
    bool first_parent_index = false;
    std::string* text = nullptr;  // collecting into
};

void XMLCALL reader_start(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto& reader = *static_cast<MapReader*>(user);
    const std::string element = name;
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
            const std::string digits = value();
            item.parent_index =
                !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos
                    ? std::stoll(digits)
                    : -1;
        }
    }
}

void XMLCALL reader_end(void* user, const XML_Char*) {
    auto& reader = *static_cast<MapReader*>(user);
    if (reader.depth == 2) {
        reader.in_entities = false;
    }
    reader.text = nullptr;
    --reader.depth;
}

void XMLCALL reader_text(void* user, const XML_Char* text, int length) {
    auto& reader = *static_cast<MapReader*>(user);
    if (reader.text != nullptr) {
        reader.text->append(text, static_cast<std::size_t>(length));
    }
}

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

// Map names match without regard to ASCII case or a trailing ".ymap".
std::string name_key(std::string name) {
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name.ends_with(".ymap") ? name.substr(0, name.size() - 5) : name;
}

// The maps of a folder by file name.
std::map<std::string, Map> read_maps(const std::filesystem::path& folder) {
    std::map<std::string, Map> maps;
    for (const std::string& file : files_in(folder)) {
        maps[file] = read_map(folder / file);
    }
    return maps;
}

// The file whose map a map's parentIndex values name: its own when it has no parent map; none
// when the parent is not among `maps` or more than one map has its name.
std::string target_of(const std::string& file, const std::map<std::string, Map>& maps) {
    const std::string parent = name_key(maps.at(file).parent);
    if (parent.empty()) {
        return file;
    }
    std::string found;
    for (const auto& [other, map] : maps) {
        if (name_key(map.name) == parent) {
            if (!found.empty()) {
                return {};
            }
            found = other;
        }
    }
    return found;
}

void expect_links_keep_meaning(const std::filesystem::path& inputs,
                               const std::filesystem::path& exports) {
    const std::map<std::string, Map> before = read_maps(inputs);
    const std::map<std::string, Map> after = read_maps(exports);
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [file, map] : before) {
        const std::string target = target_of(file, before);
        for (const LinkedItem& item : map.items) {
            if (item.parent_index < 0) {
                continue;
            }
            // The same entity after the sort (guids are unique within these maps).
            const auto& sorted = after.at(file).items;
            const auto moved = std::find_if(sorted.begin(), sorted.end(), [&](const auto& other) {
                return other.entity == item.entity;
            });
            ASSERT_NE(moved, sorted.end()) << file << " " << item.entity.archetype;
            if (target.empty() ||
                static_cast<std::size_t>(item.parent_index) >= before.at(target).items.size()) {
                // It names something the set does not hold: left as it was.
                EXPECT_EQ(moved->parent_index, item.parent_index) << file;
                continue;
            }
            const Entity& named = before.at(target).items[item.parent_index].entity;
            const auto& parents = after.at(target).items;
            ASSERT_LT(moved->parent_index, static_cast<long long>(parents.size())) << file;
            EXPECT_EQ(parents[moved->parent_index].entity, named)
                << file << ": " << item.entity.archetype << " no longer names " << named.archetype;
        }
    }
}

struct Row {
    std::string outcome;
    std::size_t count = 0;
    std::size_t kept = 0;
    std::size_t relinked = 0;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.outcome << " " << row.count << " " << row.kept << " " << row.relinked;
}

std::map<std::string, Row> expected_rows(const std::string& family) {
    std::map<std::string, Row> rows;
    for (const DataCase& data_case : read_data_cases(families_dir() / family)) {
        rows[data_case.input] = {data_case.outcome, std::stoul(data_case.count),
                                 std::stoul(data_case.kept), std::stoul(data_case.relinked)};
    }
    return rows;
}

using LodFamilies = ScratchDir;

TEST_F(LodFamilies, EachCaseSortsToItsExportsAndKeepsEveryLink) {
    ASSERT_FALSE(family_cases().empty());
    for (const std::string& family : family_cases()) {
        for (const unsigned jobs : {1u, 2u}) {
            SCOPED_TRACE(family + " on " + std::to_string(jobs) + " threads");
            const std::filesystem::path inputs = families_dir() / family / "inputs";
            const std::filesystem::path root = dir / (family + std::to_string(jobs));
            SortOptions options;
            options.line_break = "\n";
            std::map<std::string, Row> reported;
            run_map_set(gather_map_set({inputs}, root), options, jobs,
                        [&](const SetEntry& entry, const SortOutcome& outcome) {
                            reported[path_text(entry.input.filename())] = {
                                status_name(outcome.status), outcome.count, outcome.kept,
                                outcome.relinked};
                        });
            EXPECT_EQ(reported, expected_rows(family));
            const std::filesystem::path exports = root / "inputs";
            for (const std::string& file : files_in(families_dir() / family / "expected")) {
                EXPECT_EQ(read_bytes(exports / file),
                          read_bytes(families_dir() / family / "expected" / file))
                    << file;
            }
            expect_links_keep_meaning(inputs, exports);
            // Sorted, a set is in the order the check expects.
            for (const CheckFinding& finding :
                 check_map_set(gather_map_set({exports}, dir / "unused"), "en", jobs).findings) {
                EXPECT_EQ(finding.message.find("out of order"), std::string::npos)
                    << finding.message;
            }
        }
    }
}

// A file sorted alone is a set of one: its own family is whole.
TEST_F(LodFamilies, OneFileAloneSortsAsItsSetOfOne) {
    for (const std::string& family : family_cases()) {
        const std::vector<std::string> inputs = files_in(families_dir() / family / "inputs");
        if (inputs.size() != 1) {
            continue;
        }
        SortOptions options;
        options.line_break = "\n";
        options.export_dir = dir / family;
        const SortOutcome outcome =
            run_sort(families_dir() / family / "inputs" / inputs.front(), options);
        ASSERT_EQ(outcome.status, SortStatus::ok) << outcome.description;
        EXPECT_EQ(read_bytes(outcome.output_path),
                  read_bytes(families_dir() / family / "expected" / inputs.front()))
            << family;
    }
}

// The plan made from the first reading is not applied to a file that changed before the second.
TEST_F(LodFamilies, AMapEditedBetweenItsReadingsIsNotWritten) {
    const std::filesystem::path inputs = dir / "inputs";
    std::filesystem::copy(families_dir() / "parent_and_two_children" / "inputs", inputs);
    const MapSet set = gather_map_set({inputs}, dir / "export");
    std::map<std::string, SortStatus> reported;
    const SetSummary summary = run_map_set(
        set, SortOptions{}, 2,
        [&](const SetEntry& entry, const SortOutcome& outcome) {
            reported[path_text(entry.input.filename())] = outcome.status;
        },
        [&](std::size_t done, std::size_t) {
            if (done == set.entries.size()) {  // every map read once, none written yet
                std::string bytes = read_bytes(inputs / "fam_lod.ymap.xml");
                bytes.replace(bytes.find("lod_arch"), 8, "lod_zzzz");
                write_bytes(inputs / "fam_lod.ymap.xml", bytes);
            }
        });
    EXPECT_EQ(reported["fam_lod.ymap.xml"], SortStatus::changed);
    EXPECT_EQ(reported["fam_hd_east.ymap.xml"], SortStatus::ok);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "export" / "inputs" / "fam_lod.ymap.xml"));
}

// Cancelled once every map has been read: maps waiting for their second reading are not
// written, and say so as not started.
TEST_F(LodFamilies, CancelledBeforeTheSecondReadingWritesNoLinkedMap) {
    const std::filesystem::path inputs = dir / "inputs";
    std::filesystem::copy(families_dir() / "parent_and_two_children" / "inputs", inputs);
    write_bytes(inputs / "plain.ymap.xml", "<CMapData><entities/></CMapData>");
    const MapSet set = gather_map_set({inputs}, dir / "export");
    std::atomic<bool> cancel = false;
    std::vector<std::string> reported;
    const SetSummary summary = run_map_set(
        set, SortOptions{}, 2,
        [&](const SetEntry& entry, const SortOutcome&) {
            reported.push_back(path_text(entry.input.filename()));
        },
        [&](std::size_t done, std::size_t) { cancel = done == set.entries.size(); }, &cancel);
    EXPECT_EQ(reported, std::vector<std::string>{"plain.ymap.xml"});
    EXPECT_EQ(summary.cancelled, 3u);
    EXPECT_EQ(files_in(dir / "export" / "inputs"), std::vector<std::string>{"plain.ymap.xml"});
}

}  // namespace
}  // namespace veldrith::test
