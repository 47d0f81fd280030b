// LOD families across the maps of a set: each case folder of data/lod_families holds `inputs/`,
// the `expected/` exports (LF line breaks) and `outcomes.tsv`. Beyond the bytes, every link is
// checked for meaning with a reader of its own: after the run, reading each map from what is on
// disk (its export if the run wrote one, its input otherwise), each child's parentIndex names the
// entity (guid and archetypeName) it named before. The same holds on the paths where a set
// cannot be written whole: a blocked export, an edit between readings, Cancel, a file reached
// twice, sorting inside the export folder.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "commit_journal.h"
#include "lod_links.h"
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

struct Row {
    std::string outcome;
    std::size_t count = 0;
    std::size_t held = 0;
    std::size_t relinked = 0;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.outcome << " " << row.count << " " << row.held << " " << row.relinked;
}

std::map<std::string, Row> expected_rows(const std::string& family) {
    std::map<std::string, Row> rows;
    for (const DataCase& data_case : read_data_cases(families_dir() / family)) {
        rows[data_case.input] = {data_case.outcome, std::stoul(data_case.count),
                                 std::stoul(data_case.held), std::stoul(data_case.relinked)};
    }
    return rows;
}

using LodFamilies = ScratchDir;

// Each set runs on one thread and on two; with its linked maps retained between their readings, and
// read twice.
constexpr std::pair<unsigned, bool> RUNS[] = {{1, true}, {2, true}, {1, false}, {2, false}};

std::string run_name(unsigned jobs, bool retained) {
    return "_" + std::to_string(jobs) + (retained ? "_threads_retained" : "_threads_read_twice");
}

TEST_F(LodFamilies, CasesAreThere) {
    ASSERT_FALSE(family_cases().empty());
}

// One case of lod_families, in one of RUNS.
struct FamilyRun {
    std::string name;  // the case's, and the run's
    std::string family;
    unsigned jobs = 1;
    bool retained = false;
};
void PrintTo(const FamilyRun& run, std::ostream* out) {
    *out << run.name;
}

std::vector<FamilyRun> family_runs() {
    std::vector<FamilyRun> runs;
    for (const std::string& family : family_cases()) {
        for (const auto& [jobs, retained] : RUNS) {
            runs.push_back({family + run_name(jobs, retained), family, jobs, retained});
        }
    }
    return runs;
}

class EachFamilyCase : public ScratchDir, public ::testing::WithParamInterface<FamilyRun> {};

TEST_P(EachFamilyCase, SortsToItsExportsAndKeepsEveryLink) {
    const auto& [name, family, jobs, retained] = GetParam();
    const std::filesystem::path inputs = families_dir() / family / "inputs";
    const std::filesystem::path root = dir / name;
    SortOptions options;
    options.reading.line_break = "\n";
    options.retained_maps_budget = retained ? DEFAULT_RETAINED_MAPS_BUDGET : 0;
    std::map<std::string, Row> reported;
    run_map_set(gather_map_set({inputs}, root), options, jobs,
                [&](const SetEntry& entry, const SortOutcome& outcome) {
                    reported[path_text(entry.input.filename())] = {
                        status_name(outcome.status), outcome.count, outcome.held, outcome.relinked};
                });
    EXPECT_EQ(reported, expected_rows(family));
    const std::filesystem::path exports = root / "inputs";
    for (const std::string& file : files_in(families_dir() / family / "expected")) {
        EXPECT_EQ(read_bytes(exports / file),
                  read_bytes(families_dir() / family / "expected" / file))
            << file;
    }
    const std::map<std::string, Map> before = read_maps(inputs);
    expect_links_keep_meaning(before, read_maps(exports));
    // Sorted, a set is in the order the check expects.
    for (const CheckFinding& finding :
         check_map_set(gather_map_set({exports}, dir / "unused"), "en", jobs).findings) {
        EXPECT_EQ(finding.message.find("out of order"), std::string::npos) << finding.message;
    }
}

INSTANTIATE_TEST_SUITE_P(LodFamilies, EachFamilyCase, ::testing::ValuesIn(family_runs()),
                         RowName());

// A file sorted alone is a set of one: its own family is whole.
TEST_F(LodFamilies, OneFileAloneSortsAsItsSetOfOne) {
    for (const std::string& family : family_cases()) {
        const std::vector<std::string> inputs = files_in(families_dir() / family / "inputs");
        if (inputs.size() != 1) {
            continue;
        }
        SortOptions options;
        options.reading.line_break = "\n";
        options.export_dir = dir / family;
        const SortOutcome outcome =
            run_sort(families_dir() / family / "inputs" / inputs.front(), options);
        ASSERT_EQ(outcome.status, SortStatus::ok) << outcome.failure;
        EXPECT_EQ(read_bytes(outcome.output_path),
                  read_bytes(families_dir() / family / "expected" / inputs.front()))
            << family;
    }
}

#ifndef _WIN32
// A map of `items` entities under `name`, whose entity i names entity `parent_of(i)` of the map
// `parent` (none: empty) and declares `children` children.
std::string family_map(const std::string& name, const std::string& parent, unsigned items,
                       const std::function<std::string(unsigned)>& archetype,
                       const std::function<int(unsigned)>& parent_of, unsigned children) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CMapData>\n <name>" + name +
                      "</name>\n <parent>" + parent + "</parent>\n <entities>\n";
    for (unsigned i = 0; i < items; ++i) {
        xml += "  <Item type=\"CEntityDef\">\n   <archetypeName>" + archetype(i) +
               "</archetypeName>\n   <guid value=\"" + name + std::to_string(i) +
               "\" />\n   <parentIndex value=\"" + std::to_string(parent_of(i)) +
               "\" />\n   <numChildren value=\"" + std::to_string(children) + "\" />\n  </Item>\n";
    }
    return xml + " </entities>\n</CMapData>\n";
}

// A family of more maps than the run may hold files open: each child map waits for the last one
// without a file open.
TEST_F(LodFamilies, AFamilyOfMoreMapsThanOpenFilesSortsWhole) {
    constexpr unsigned CHILD_MAPS = 300;
    const std::filesystem::path inputs = dir / "maps";
    std::filesystem::create_directories(inputs);
    // The parent's entities in reverse order, each the parent of one child map's entity.
    write_bytes(inputs / "big_lod.ymap.xml",
                family_map(
                    "big_lod", "", CHILD_MAPS,
                    [](unsigned i) { return "lod_" + std::to_string(100000 - i); },
                    [](unsigned) { return -1; }, 1));
    for (unsigned child = 0; child < CHILD_MAPS; ++child) {
        write_bytes(inputs / ("big_" + std::to_string(child) + ".ymap.xml"),
                    family_map(
                        "big_" + std::to_string(child), "big_lod", 1,
                        [](unsigned) { return std::string("hd"); },
                        [child](unsigned) { return static_cast<int>(child); }, 0));
    }
    const std::map<std::string, Map> before = read_maps(inputs);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const SetSummary summary = run_map_set(gather_map_set({inputs}, dir / "export"), {}, 2,
                                           [](const SetEntry&, const SortOutcome&) {});
    setrlimit(RLIMIT_NOFILE, &old_limit);
    EXPECT_EQ(summary.sorted, CHILD_MAPS + 1);
    EXPECT_EQ(summary.failed, 0u);
    const std::map<std::string, Map> after = read_maps(dir / "export" / "maps");
    ASSERT_EQ(after.size(), before.size());
    expect_links_keep_meaning(before, after);
    EXPECT_NE(read_bytes(dir / "export" / "maps" / "big_0.ymap.xml"),
              read_bytes(inputs / "big_0.ymap.xml"))
        << "the children were not relinked";
}
#endif

// Values as .NET's and Python's integer parsers read them, and where the sign and digits stand.
TEST(EditorIntegers, ReadAsTheMapEditorsReadThem) {
    struct Form {
        const char* text;
        std::int64_t value;
        std::size_t begin = 0;
        std::size_t length = 0;
    };
    for (const Form& row : {
             Form{"1", 1, 0, 1},
             Form{" 1", 1, 1, 1},
             Form{"+0", 0, 0, 2},
             Form{"2 ", 2, 0, 1},
             Form{"\t-3\r\n\v\f", -3, 1, 2},
             Form{"007", 7, 0, 3},
             Form{"2147483647", 2147483647, 0, 10},
             Form{"-2147483648", -2147483648LL, 0, 11},
             Form{"2147483648", NOT_INTEGER},
             Form{"-2147483649", NOT_INTEGER},
             Form{"99999999999999999999999", NOT_INTEGER},
             Form{"", NOT_INTEGER},
             Form{" ", NOT_INTEGER},
             Form{"+", NOT_INTEGER},
             Form{"--1", NOT_INTEGER},
             Form{"1.0", NOT_INTEGER},
             Form{"0x1", NOT_INTEGER},
             Form{"1 2", NOT_INTEGER},
             Form{"\u00a01", NOT_INTEGER},  // no-break space is not white space to them
         }) {
        const EditorInteger read = read_editor_integer(row.text);
        EXPECT_EQ(read.value, row.value) << '"' << row.text << '"';
        if (row.value != NOT_INTEGER) {
            EXPECT_EQ(read.digits_begin, row.begin) << row.text;
            EXPECT_EQ(read.digits_length, row.length) << row.text;
        }
    }
}

// A path on which a set cannot be written as planned, or reaches a file twice. Whatever
// happens, every link read from disk afterwards names what it named before.
struct Scenario {
    std::string name;
    std::string family;  // the case whose inputs are copied
    // Sorted inside the export folder: each export replaces its own input.
    bool in_place = false;
    std::vector<std::string> again;        // inputs named once more after their folder
    std::vector<std::string> named_first;  // inputs named on their own before their folder
    // Another map given on its own, lying where one of the case's exports goes.
    std::optional<std::pair<std::string, std::string>> in_the_way;  // its case and file
    // The case's inputs once more, in a second folder of the same name: their exports clash.
    bool second_copy = false;
    std::vector<std::string> unmoved;    // exports whose entities all keep their places
    std::vector<std::string> untouched;  // earlier exports (copies of the inputs) left as they were
    std::function<void(const std::filesystem::path& exports)> before;
    // Once every map has been read for the first time.
    std::function<void(const std::filesystem::path& inputs)> between_readings;
    // Once a family's exports are ready, before the first of them is moved in.
    std::function<void(const std::filesystem::path& inputs)> before_moves;
    // Cancel once this many readings are done past the first reading of every map.
    std::optional<std::size_t> cancel_after;
    std::vector<std::pair<std::string, std::string>> reported;  // file and outcome, in order
    bool exports_as_expected = false;  // the exports written are the case's expected ones
};

void edit(const std::filesystem::path& file, std::string_view from, std::string_view to) {
    std::string bytes = read_bytes(file);
    bytes.replace(bytes.find(from), from.size(), to);
    write_bytes(file, bytes);
}

std::vector<Scenario> scenarios() {
    std::vector<Scenario> rows;
    const auto row = [&](std::string name, std::string family) -> Scenario& {
        rows.emplace_back();
        rows.back().name = std::move(name);
        rows.back().family = std::move(family);
        return rows.back();
    };
    {
        Scenario& blocked = row("child_export_blocked", "parent_and_two_children");
        blocked.before = [](const std::filesystem::path& exports) {
            std::filesystem::create_directories(exports / "fam_hd_west.ymap.xml");
        };
        blocked.reported = {{"fam_hd_east.ymap.xml", "family_failed"},
                            {"fam_hd_west.ymap.xml", "error"},
                            {"fam_lod.ymap.xml", "family_failed"}};
    }
    {
        // Earlier exports stand where the family goes: the one moved in before the blocked one
        // is put back, byte for byte.
        Scenario& over =
            row("child_export_blocked_over_earlier_exports", "parent_and_two_children");
        over.before = [](const std::filesystem::path& exports) {
            std::filesystem::create_directories(exports / "fam_hd_west.ymap.xml");
            for (const char* file : {"fam_hd_east.ymap.xml", "fam_lod.ymap.xml"}) {
                std::filesystem::copy_file(
                    families_dir() / "parent_and_two_children" / "inputs" / file, exports / file);
            }
        };
        over.reported = {{"fam_hd_east.ymap.xml", "family_failed"},
                         {"fam_hd_west.ymap.xml", "error"},
                         {"fam_lod.ymap.xml", "family_failed"}};
        over.untouched = {"fam_hd_east.ymap.xml", "fam_lod.ymap.xml"};
    }
    {
        Scenario& edited = row("parent_edited_between_readings", "parent_and_two_children");
        edited.between_readings = [](const std::filesystem::path& inputs) {
            edit(inputs / "fam_lod.ymap.xml", "<numChildren value=\"2\"",
                 "<numChildren value=\"3\"");
        };
        edited.reported = {{"fam_hd_east.ymap.xml", "family_failed"},
                           {"fam_hd_west.ymap.xml", "family_failed"},
                           {"fam_lod.ymap.xml", "changed"}};
    }
    row("cancelled_between_readings", "parent_and_two_children").cancel_after = 0;
    {
        // Cancel stops between families, never inside one.
        Scenario& inside = row("cancelled_inside_a_family", "parent_and_two_children");
        inside.cancel_after = 1;
        inside.reported = {{"fam_hd_east.ymap.xml", "ok"},
                           {"fam_hd_west.ymap.xml", "ok"},
                           {"fam_lod.ymap.xml", "ok"}};
        inside.exports_as_expected = true;
    }
    {
        // Written freely at its first reading, then found pointed into: when its second
        // writing fails, its first export does not stay.
        Scenario& early = row("early_export_then_edited", "children_undeclared");
        early.between_readings = [](const std::filesystem::path& inputs) {
            edit(inputs / "camp_lod.ymap.xml", "<numChildren value=\"0\"",
                 "<numChildren value=\"5\"");
        };
        early.reported = {{"camp.ymap.xml", "ok"}, {"camp_lod.ymap.xml", "changed"}};
    }
    {
        // Counted twice, the child map would make its parent look complete.
        Scenario& twice = row("same_file_twice", "child_map_missing");
        twice.again = {"dock.ymap.xml"};
        twice.reported = {
            {"dock.ymap.xml", "ok"}, {"dock_lod.ymap.xml", "ok"}, {"dock.ymap.xml", "same_file"}};
        twice.exports_as_expected = true;
    }
    {
        // Cancelled between the readings, a map written at its first reading and found pointed
        // into is not written at all: its free order never went in.
        Scenario& early = row("early_export_then_cancelled", "children_undeclared");
        early.cancel_after = 0;
    }
    {
        // Another map of the set lies where the family's parent map is exported: it is read
        // before the family's exports go in.
        Scenario& in_the_way = row("export_replaces_another_input", "parent_and_two_children");
        in_the_way.in_the_way = {{"children_inside", "village.ymap.xml"}};
        in_the_way.reported = {{"fam_hd_east.ymap.xml", "ok"},
                               {"fam_hd_west.ymap.xml", "ok"},
                               {"fam_lod.ymap.xml", "ok"},
                               {"fam_lod.ymap.xml", "ok"}};
    }
    {
        // Maps whose exports clash are not written, yet read: their name is shared and their
        // values point into the parent map, so its parents keep their places.
        Scenario& clash = row("exports_clash", "parent_and_two_children");
        clash.second_copy = true;
        clash.reported = {{"fam_hd_east.ymap.xml", "ok"},
                          {"fam_hd_west.ymap.xml", "ok"},
                          {"fam_lod.ymap.xml", "ok"},
                          {"fam_hd_east.ymap.xml", "duplicate"},
                          {"fam_hd_west.ymap.xml", "duplicate"},
                          {"fam_lod.ymap.xml", "duplicate"}};
        clash.unmoved = {"fam_lod.ymap.xml"};
    }
    {
        Scenario& in_place = row("in_place_pointed_into", "children_undeclared");
        in_place.in_place = true;
        in_place.reported = {{"camp.ymap.xml", "ok"}, {"camp_lod.ymap.xml", "ok"}};
        in_place.exports_as_expected = true;
    }
    {
        // An editor saves a map of the family between its last reading and its move: the save
        // stays, and the family is not written.
        Scenario& saved = row("in_place_saved_before_its_move", "three_levels");
        saved.in_place = true;
        saved.before_moves = [](const std::filesystem::path& inputs) {
            edit(inputs / "hills_lod.ymap.xml", "<numChildren value=\"2\"",
                 "<numChildren value=\"3\"");
        };
        saved.reported = {{"hills.ymap.xml", "family_failed"},
                          {"hills_lod.ymap.xml", "changed"},
                          {"hills_slod.ymap.xml", "family_failed"}};
    }
    {
        // A map named on its own before its folder, inside the export folder: its folder's
        // mention, which sorts it in place with the rest of its family, wins.
        Scenario& first = row("in_place_map_named_before_its_folder", "three_levels");
        first.in_place = true;
        first.named_first = {"hills_lod.ymap.xml"};
        first.reported = {{"hills_lod.ymap.xml", "ok"},
                          {"hills.ymap.xml", "ok"},
                          {"hills_lod.ymap.xml", "same_file"},
                          {"hills_slod.ymap.xml", "ok"}};
        first.exports_as_expected = true;
    }
    {
        Scenario& in_place = row("in_place_family", "three_levels");
        in_place.in_place = true;
        in_place.reported = {
            {"hills.ymap.xml", "ok"}, {"hills_lod.ymap.xml", "ok"}, {"hills_slod.ymap.xml", "ok"}};
        in_place.exports_as_expected = true;
    }
    return rows;
}

// One scenario, in one of RUNS.
struct ScenarioRun {
    std::string name;  // the scenario's, and the run's
    Scenario scenario;
    unsigned jobs = 1;
    bool retained = false;
};
void PrintTo(const ScenarioRun& run, std::ostream* out) {
    *out << run.name;
}

std::vector<ScenarioRun> scenario_runs() {
    std::vector<ScenarioRun> runs;
    for (const Scenario& scenario : scenarios()) {
        for (const auto& [jobs, retained] : RUNS) {
            runs.push_back({scenario.name + run_name(jobs, retained), scenario, jobs, retained});
        }
    }
    return runs;
}

class EveryPath : public ScratchDir, public ::testing::WithParamInterface<ScenarioRun> {};

TEST_P(EveryPath, KeepsEveryLinkOnDisk) {
    const auto& [name, scenario, jobs, retained] = GetParam();
    const std::filesystem::path root = dir / name;
    const std::filesystem::path inputs = root / "inputs";
    // A folder's exports keep its name: export/inputs/..., or the inputs themselves.
    const std::filesystem::path exports = scenario.in_place ? inputs : root / "export" / "inputs";
    std::filesystem::create_directories(root);
    std::filesystem::copy(families_dir() / scenario.family / "inputs", inputs);
    if (scenario.before) {
        scenario.before(exports);
    }
    std::vector<std::filesystem::path> paths;
    for (const std::string& file : scenario.named_first) {
        paths.push_back(inputs / file);
    }
    paths.push_back(inputs);
    for (const std::string& file : scenario.again) {
        paths.push_back(inputs / file);
    }
    if (scenario.in_the_way) {
        const auto& [family, file] = *scenario.in_the_way;
        std::filesystem::create_directories(exports);
        std::filesystem::copy(families_dir() / family / "inputs" / file,
                              exports / "fam_lod.ymap.xml");
        paths.push_back(exports / "fam_lod.ymap.xml");
    }
    if (scenario.second_copy) {
        std::filesystem::create_directories(root / "again");
        std::filesystem::copy(inputs, root / "again" / "inputs");
        paths.push_back(root / "again" / "inputs");
    }
    const MapSet set = gather_map_set(paths, scenario.in_place ? root : root / "export");
    // A commit's journal is the first file it makes in the export root.
    std::once_flag moves_begin;
    const FileCallLog calls([&](FileCall call, const std::filesystem::path& path) {
        if (scenario.before_moves && call == FileCall::create_file && path == set.export_root) {
            std::call_once(moves_begin, scenario.before_moves, inputs);
        }
        return 0;
    });
    SortOptions options;
    options.reading.line_break = "\n";
    options.retained_maps_budget = retained ? DEFAULT_RETAINED_MAPS_BUDGET : 0;
    std::atomic<bool> cancel = false;
    std::map<std::size_t, std::pair<std::string, std::string>> told;  // by entry
    run_map_set(
        set, options, jobs,
        [&](const SetEntry& entry, const SortOutcome& outcome) {
            told[static_cast<std::size_t>(&entry - set.entries.data())] = {
                path_text(entry.input.filename()), status_name(outcome.status)};
        },
        [&](std::size_t done, std::size_t) {
            if (done == set.entries.size() && scenario.between_readings) {
                scenario.between_readings(inputs);
            }
            if (scenario.cancel_after && done == set.entries.size() + *scenario.cancel_after) {
                cancel = true;
            }
        },
        &cancel);
    std::vector<std::pair<std::string, std::string>> reported;
    for (const auto& [index, outcome] : told) {
        reported.push_back(outcome);
    }
    EXPECT_EQ(reported, scenario.reported);
    const std::map<std::string, Map> before =
        read_maps(families_dir() / scenario.family / "inputs");
    expect_links_keep_meaning(before, read_maps_on_disk(before, inputs, exports));
    for (const auto& [file, outcome] : scenario.reported) {
        if (outcome == "same_file" || outcome == "duplicate") {
            continue;  // its earlier mention, or the file whose export it is, stands
        }
        if (outcome != "ok") {
            EXPECT_FALSE(std::filesystem::is_regular_file(exports / file) && !scenario.in_place &&
                         std::find(scenario.untouched.begin(), scenario.untouched.end(), file) ==
                             scenario.untouched.end())
                << file << " was not sorted, yet an export of it is left";
        } else if (scenario.exports_as_expected) {
            EXPECT_EQ(read_bytes(exports / file),
                      read_bytes(families_dir() / scenario.family / "expected" / file))
                << file;
        }
    }
    if (scenario.before_moves) {
        EXPECT_NE(read_bytes(inputs / "hills_lod.ymap.xml").find("<numChildren value=\"3\""),
                  std::string::npos)
            << "the save was overwritten";
    }
    for (const std::string& file : scenario.untouched) {
        EXPECT_EQ(read_bytes(exports / file),
                  read_bytes(families_dir() / scenario.family / "inputs" / file))
            << file;
    }
    for (const std::string& file : scenario.unmoved) {
        EXPECT_EQ(read_map(exports / file).items, before.at(file).items) << file;
    }
    if (scenario.in_the_way) {
        EXPECT_EQ(read_bytes(root / "export" / "fam_lod.ymap.xml"),
                  read_bytes(families_dir() / scenario.in_the_way->first / "expected" /
                             scenario.in_the_way->second));
    }
    if (!scenario.in_place && std::filesystem::exists(exports)) {
        for (const auto& entry : std::filesystem::directory_iterator(exports)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".veldrith-"))
                << "scratch file left: " << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LodFamilies, EveryPath, ::testing::ValuesIn(scenario_runs()), RowName());

// Where the file system has no hard links, each earlier export of a family is moved aside before
// its member goes in, not linked; when a later member cannot be moved into place, every one is
// moved back: each target holds its earlier bytes again, and nothing moved aside or scratch file
// is left.
// Cancel during the first reading: a map not yet read may point into one already written, so no
// map written at its first reading goes in.
TEST_F(LodFamilies, CancelInTheFirstReadingLeavesNoMapInItsFreeOrder) {
    const std::filesystem::path inputs = dir / "inputs";
    std::filesystem::copy(families_dir() / "children_undeclared" / "inputs", inputs);
    // The pointed-into map first, alone: read and written before the map that points into it.
    const MapSet set = gather_map_set({inputs / "camp_lod.ymap.xml", inputs}, dir / "export");
    std::atomic<bool> cancel = false;
    // Cancelled as the first map is written: the only thread starts no other.
    set_step_fault([&](std::string_view step, const std::filesystem::path&) {
        cancel = cancel || step == "write";
    });
    const SetSummary summary = run_map_set(
        set, {}, 1, [](const SetEntry&, const SortOutcome&) {}, {}, &cancel);
    set_step_fault({});
    EXPECT_EQ(summary.sorted, 0u);
    const std::map<std::string, Map> before = read_maps(inputs);
    expect_links_keep_meaning(before, read_maps_on_disk(before, inputs, dir / "export"));
    EXPECT_FALSE(std::filesystem::exists(dir / "export" / "camp_lod.ymap.xml"));
}

// A family whose maps lie partly inside the export folder (sorted in place) and partly outside
// it (exported beside the others): written, the maps replaced in place would point into an order
// that the map left outside does not hold. It is refused whole, naming the other place.
TEST_F(LodFamilies, AFamilyHalfInPlaceIsRefusedWhole) {
    const std::filesystem::path inputs = families_dir() / "three_levels" / "inputs";
    const std::filesystem::path maps = dir / "x" / "maps";
    std::filesystem::create_directories(maps);
    std::filesystem::create_directories(dir / "lod");
    for (const char* file : {"hills.ymap.xml", "hills_lod.ymap.xml"}) {
        std::filesystem::copy_file(inputs / file, maps / file);
    }
    std::filesystem::copy_file(inputs / "hills_slod.ymap.xml", dir / "lod" / "hills_slod.ymap.xml");
    std::vector<std::pair<std::string, SortOutcome>> reported;
    run_map_set(gather_map_set({maps, dir / "lod"}, dir / "x"), {}, 2,
                [&](const SetEntry& entry, const SortOutcome& outcome) {
                    reported.emplace_back(path_text(entry.input.filename()), outcome);
                });
    ASSERT_EQ(reported.size(), 3u);
    for (const auto& [file, outcome] : reported) {
        EXPECT_EQ(outcome.status, SortStatus::split_family) << file;
        EXPECT_EQ(outcome.related_path, file == "hills_slod.ymap.xml" ? maps : dir / "x" / "lod")
            << file;
    }
    for (const char* file : {"hills.ymap.xml", "hills_lod.ymap.xml"}) {
        EXPECT_EQ(read_bytes(maps / file), read_bytes(inputs / file)) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x" / "lod" / "hills_slod.ymap.xml"));
}

TEST_F(LodFamilies, WithoutHardLinksEarlierExportsAreMovedAsideAndBack) {
    const std::filesystem::path inputs = dir / "inputs";
    const std::filesystem::path exports = dir / "export" / "inputs";
    std::filesystem::copy(families_dir() / "parent_and_two_children" / "inputs", inputs);
    std::filesystem::create_directories(exports);
    const std::vector<std::string> files = files_in(inputs);
    for (const std::string& file : files) {
        write_bytes(exports / file, "an earlier export of " + file);
    }
    const std::filesystem::path first = exports / "fam_hd_east.ymap.xml";
    const std::filesystem::path failing = exports / "fam_hd_west.ymap.xml";
    std::vector<std::pair<std::string, std::string>> reported;
    const FileCallLog log([&](FileCall call, const std::filesystem::path& path) {
        if (call == FileCall::link_file) {
            return EPERM;  // as FAT or exFAT answer
        }
        return call == FileCall::replace_with_scratch_file && path == failing ? EIO : 0;
    });
    run_map_set(gather_map_set({inputs}, dir / "export"), SortOptions{}, 2,
                [&](const SetEntry& entry, const SortOutcome& outcome) {
                    reported.emplace_back(path_text(entry.input.filename()),
                                          status_name(outcome.status));
                });

    EXPECT_EQ(reported, (std::vector<std::pair<std::string, std::string>>{
                            {"fam_hd_east.ymap.xml", "family_failed"},
                            {"fam_hd_west.ymap.xml", "error"},
                            {"fam_lod.ymap.xml", "family_failed"}}));
    for (const std::string& file : files) {
        EXPECT_EQ(read_bytes(exports / file), "an earlier export of " + file);
    }
    EXPECT_EQ(files_in(exports), files);
    // The earlier member went in, and the later one failed to.
    EXPECT_EQ(log.seen({FileCall::replace_with_scratch_file}),
              (std::vector<SeenFileCall>{{FileCall::replace_with_scratch_file, first},
                                         {FileCall::replace_with_scratch_file, failing}}));
    EXPECT_FALSE(log.seen({FileCall::link_file}).empty());
    // Each moved aside, then back, the last first.
    std::vector<SeenFileCall> moves = log.seen({FileCall::replace_file});
    std::erase_if(moves, [](const SeenFileCall& seen) {
        return is_journal_name(seen.path.filename());  // the family's journal, given its name
    });
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[0].path.extension(), ".kept");
    EXPECT_EQ(moves[1].path.extension(), ".kept");
    EXPECT_EQ(moves[2].path, failing);
    EXPECT_EQ(moves[3].path, first);
}

// A family sorted in place whose maps are read-only: their second names share the attribute
// (Windows deletes no read-only file). Committed, nothing of the commit stays; given up after
// its first move, the maps are back as they were, still read-only, and nothing stays either.
TEST_F(LodFamilies, ReadOnlyMapsSortedInPlaceLeaveNoSecondNames) {
    const std::filesystem::path inputs = families_dir() / "three_levels" / "inputs";
    const std::vector<std::string> files = files_in(inputs);
    std::filesystem::create_directories(dir / "reference" / "maps");
    std::filesystem::copy(inputs, dir / "reference" / "maps");
    run_map_set(gather_map_set({dir / "reference" / "maps"}, dir / "reference"), {}, 1,
                [](const SetEntry&, const SortOutcome&) {});
    struct Case {
        const char* name;
        bool given_up;  // the second move fails
    };
    for (const Case& c : {Case{"committed", false}, Case{"given up", true}}) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path root = dir / (c.given_up ? "given_up" : "committed");
        const std::filesystem::path maps = root / "maps";
        std::filesystem::create_directories(maps);
        std::filesystem::copy(inputs, maps);
        for (const std::string& file : files) {
            make_read_only(maps / file);
        }
        std::atomic<int> moves = 0;
        std::vector<std::string> statuses;
        {
            const FileCallLog log([&](FileCall call, const std::filesystem::path&) {
                const bool failing =
                    c.given_up && call == FileCall::replace_with_scratch_file && ++moves == 2;
                return failing ? DEVICE_FAILED : 0;
            });
            run_map_set(gather_map_set({maps}, root), {}, 1,
                        [&](const SetEntry&, const SortOutcome& outcome) {
                            statuses.push_back(status_name(outcome.status));
                        });
        }
        std::sort(statuses.begin(), statuses.end());
        EXPECT_EQ(statuses,
                  c.given_up ? (std::vector<std::string>{"error", "family_failed", "family_failed"})
                             : (std::vector<std::string>{"ok", "ok", "ok"}));
        EXPECT_EQ(files_in(maps), files);
        EXPECT_EQ(files_in(root), std::vector<std::string>{"maps"});
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const std::filesystem::path expected =
                c.given_up ? inputs / file : dir / "reference" / "maps" / file;
            EXPECT_EQ(read_bytes(maps / file), read_bytes(expected));
            EXPECT_EQ(is_read_only(maps / file), c.given_up);
        }
    }
}

// Given up once an editor saved a map of the family before its move, a commit whose run then
// died while putting back is completed back by the next run: the save stays.
TEST_F(LodFamilies, AFamilyGivenUpThenInterruptedIsCompletedBack) {
    const std::filesystem::path root = dir / "x";
    const std::filesystem::path inputs = root / "maps";
    std::filesystem::create_directories(root);
    std::filesystem::copy(families_dir() / "three_levels" / "inputs", inputs);
    const MapSet set = gather_map_set({inputs}, root);
    std::atomic<bool> saved = false;
    std::vector<std::pair<std::string, std::string>> reported;
    {
        // Once the save is made, nothing is put back nor removed, as when the run is killed
        // while it puts back.
        const FileCallLog calls([&](FileCall call, const std::filesystem::path& path) {
            if (call == FileCall::create_file && path == set.export_root && !saved.exchange(true)) {
                edit(inputs / "hills_lod.ymap.xml", "<numChildren value=\"2\"",
                     "<numChildren value=\"3\"");
            }
            const bool undoing = call == FileCall::replace_file || call == FileCall::remove_file;
            return saved && undoing && !is_journal_name(path.filename()) ? EIO : 0;
        });
        run_map_set(set, {}, 1, [&](const SetEntry& entry, const SortOutcome& outcome) {
            reported.emplace_back(path_text(entry.input.filename()), status_name(outcome.status));
        });
    }
    EXPECT_EQ(reported, (std::vector<std::pair<std::string, std::string>>{
                            {"hills.ymap.xml", "family_failed"},
                            {"hills_lod.ymap.xml", "changed"},
                            {"hills_slod.ymap.xml", "family_failed"}}));
    const JournalRecovery recovery = complete_dead_journals(root);
    ASSERT_EQ(recovery.completed.size(), 1u) << (recovery.stuck.empty() ? "" : recovery.stuck[0]);
    EXPECT_FALSE(recovery.completed.front().forward);
    EXPECT_NE(read_bytes(inputs / "hills_lod.ymap.xml").find("<numChildren value=\"3\""),
              std::string::npos)
        << "the save was overwritten";
    const std::map<std::string, Map> before = read_maps(families_dir() / "three_levels" / "inputs");
    expect_links_keep_meaning(before, read_maps_on_disk(before, inputs, inputs));
}

// A family killed in its commit, one of its maps then saved by an editor: its journal cannot be
// completed, and what it names may be half moved. No run writes those maps, nor their family,
// which would bake in links the half-done commit broke; the files stay as they are.
TEST_F(LodFamilies, MapsAStuckJournalNamesAreNotWrittenNorTheirFamily) {
    const std::filesystem::path family = families_dir() / "three_levels";
    const std::filesystem::path inputs = dir / "inputs";
    const std::filesystem::path exports = dir / "export" / "inputs";
    std::filesystem::copy(family / "inputs", inputs);
    std::filesystem::create_directories(exports);
    std::vector<JournalEntry> entries;
    for (const char* file : {"hills.ymap.xml", "hills_lod.ymap.xml"}) {
        std::filesystem::copy_file(family / "inputs" / file, exports / file);
        JournalEntry entry;
        entry.target = exports / file;
        entry.staged = exports / new_scratch_name();
        entry.backup = exports / new_kept_name();
        std::filesystem::copy_file(family / "expected" / file, entry.staged);
        entry.staged_identity = *file_identity(entry.staged);
        entry.target_as_read = file_stamp(entry.target);
        entries.push_back(entry);
    }
    {
        CommitJournal journal = CommitJournal::begin(dir / "export", entries);
        std::filesystem::create_hard_link(entries[0].target, entries[0].backup);
        replace_file(entries[0].staged, entries[0].target);
    }
    // Saved over the export moved in: neither way can the commit be completed.
    const std::string edited = read_bytes(entries[0].target) + "\n";
    write_bytes(dir / "saving", edited);
    replace_file(dir / "saving", entries[0].target);
    std::filesystem::path journal;
    for (const std::string& file : files_in(dir / "export")) {
        if (is_journal_name(file)) {
            journal = dir / "export" / file;
        }
    }
    ASSERT_FALSE(journal.empty());
    std::vector<std::pair<std::string, SortOutcome>> reported;
    const SetSummary summary =
        run_map_set(gather_map_set({inputs}, dir / "export"), {}, 2,
                    [&](const SetEntry& entry, const SortOutcome& outcome) {
                        reported.emplace_back(path_text(entry.input.filename()), outcome);
                    });
    EXPECT_EQ(summary.recovered.stuck.size(), 1u);
    EXPECT_EQ(summary.sorted, 0u);
    ASSERT_EQ(reported.size(), 3u);
    for (const auto& [file, outcome] : reported) {
        if (file == "hills_slod.ymap.xml") {
            EXPECT_EQ(outcome.status, SortStatus::family_failed) << file;
        } else {
            EXPECT_EQ(outcome.status, SortStatus::held_by_journal) << file;
            EXPECT_EQ(outcome.related_path, journal) << file;
        }
    }
    EXPECT_EQ(read_bytes(exports / "hills.ymap.xml"), edited);
    EXPECT_EQ(read_bytes(exports / "hills_lod.ymap.xml"),
              read_bytes(family / "inputs" / "hills_lod.ymap.xml"));
    EXPECT_FALSE(std::filesystem::exists(exports / "hills_slod.ymap.xml"));
    EXPECT_EQ(read_bytes(entries[1].staged),
              read_bytes(family / "expected" / "hills_lod.ymap.xml"));
    // One of them sorted alone, into the folder of the journal, is held back too.
    SortOptions alone;
    alone.export_dir = dir / "export";
    const SortOutcome outcome = run_sort(exports / "hills_lod.ymap.xml", alone);
    EXPECT_EQ(outcome.status, SortStatus::held_by_journal);
    EXPECT_EQ(outcome.related_path, journal);
    EXPECT_EQ(read_bytes(exports / "hills_lod.ymap.xml"),
              read_bytes(family / "inputs" / "hills_lod.ymap.xml"));
}

}  // namespace
}  // namespace veldrith::test
