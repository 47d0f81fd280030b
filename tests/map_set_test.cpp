// Map sets: what a set of files and folders holds, where each export goes, what each file's
// outcome is, in the order of the inputs, whatever the number of threads.
#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "map_set.h"
#include "platform_files.h"
#include "test_support.h"
#include "windows_names.h"

namespace veldrith::test {
namespace {

struct Reported {
    std::string input;  // relative to the set's folder
    std::string outcome;
    std::size_t count = 0;
    std::string export_path;  // relative to the export root, when sorted

    bool operator==(const Reported&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reported& r) {
    return out << r.input << " " << r.outcome << " " << r.count << " " << r.export_path;
}

std::vector<Reported> read_outcomes(const std::filesystem::path& table) {
    std::vector<Reported> rows;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Reported row;
        std::string count;
        std::getline(fields, row.input, '\t');
        std::getline(fields, row.outcome, '\t');
        std::getline(fields, count, '\t');
        std::getline(fields, row.export_path, '\t');
        row.count = count.empty() ? 0 : std::stoul(count);
        rows.push_back(row);
    }
    return rows;
}

// Every file under `root`, as relative generic paths with their bytes.
std::map<std::string, std::string> tree(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().filename() != ".veldrith.lock") {
            files[entry.path().lexically_relative(root).generic_string()] =
                read_bytes(entry.path());
        }
    }
    return files;
}

class MapSetCase : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        inputs = dir / "inputs";
        std::filesystem::copy(data_dir() / "map_set" / "inputs", inputs,
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(inputs / "empty");
#ifndef _WIN32
        // A link back up the tree: followed, it would never end.
        std::filesystem::create_directory_symlink("..", inputs / "maps" / "sub" / "loop");
#endif
    }

    std::vector<std::filesystem::path> arguments() const {
        return {inputs / "maps", inputs / "loose" / "a.ymap.xml", inputs / "loose" / "readme.xml",
                inputs / "other" / "maps", inputs / "empty"};
    }

    // Runs the set into `export_root` and lists what it reported, in the order of the set
    // (each entry is told as soon as it settles, which the threads may order otherwise).
    std::vector<Reported> run(const std::filesystem::path& export_root, unsigned jobs,
                              SetSummary& summary) const {
        const MapSet set = gather_map_set(arguments(), export_root);
        std::map<std::size_t, Reported> reported;
        SortOptions options;
        options.reading.line_break = "\n";
        summary = run_map_set(set, options, jobs, [&](const SetEntry& entry, const SortOutcome& o) {
            const auto index = static_cast<std::size_t>(&entry - set.entries.data());
            EXPECT_FALSE(reported.contains(index)) << "told twice";
            reported[index] = {entry.input.lexically_relative(inputs).generic_string(),
                               status_name(o.status), o.count,
                               o.status == SortStatus::ok
                                   ? o.output_path.lexically_relative(export_root).generic_string()
                                   : ""};
        });
        std::vector<Reported> in_order;
        for (const auto& [index, told] : reported) {
            in_order.push_back(told);
        }
        return in_order;
    }

    std::filesystem::path inputs;
};

TEST_F(MapSetCase, FilesAndFoldersSortAsTheTableSays) {
    SetSummary summary;
    const std::vector<Reported> reported = run(dir / "export", 1, summary);
    EXPECT_EQ(reported, read_outcomes(data_dir() / "map_set" / "outcomes.tsv"));
    EXPECT_EQ(summary.sorted, 5u);
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_EQ(summary.skipped, 1u);  // notes.txt
    EXPECT_EQ(summary.cancelled, 0u);
    // The exports mirror the set, and each is what a single-file sort writes.
    EXPECT_EQ(tree(dir / "export"), tree(data_dir() / "map_set" / "expected"));
}

TEST_F(MapSetCase, ParallelRunsReportAndWriteWhatTheSequentialOneDoes) {
    SetSummary one;
    SetSummary many;
    const std::vector<Reported> sequential = run(dir / "one", 1, one);
    for (const unsigned jobs : {2u, 8u}) {
        std::filesystem::remove_all(dir / "many");
        EXPECT_EQ(run(dir / "many", jobs, many), sequential) << jobs;
        EXPECT_EQ(many.sorted, one.sorted);
        EXPECT_EQ(many.failed, one.failed);
        EXPECT_EQ(tree(dir / "many"), tree(dir / "one")) << jobs;
    }
}

TEST_F(MapSetCase, CancelledSetStartsNothingMore) {
    const MapSet set = gather_map_set(arguments(), dir / "export");
    const std::atomic<bool> cancel = true;
    std::size_t reported = 0;
    const SetSummary summary = run_map_set(
        set, SortOptions{}, 2, [&](const SetEntry&, const SortOutcome&) { ++reported; }, {},
        &cancel);
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(summary.cancelled, set.entries.size());
    EXPECT_FALSE(std::filesystem::exists(dir / "export"));
}

// The walk says how many files it has found before each folder it reads, and a cancel stops it
// at the next folder, so a window can walk a large tree on its own thread and stop it at once.
TEST_F(MapSetCase, WalkCountsWhatItFindsAndStopsWhenCancelled) {
    std::vector<std::size_t> counts;
    const MapSet whole = gather_map_set(arguments(), dir / "export", nullptr,
                                        [&](std::size_t found) { counts.push_back(found); });
    ASSERT_FALSE(counts.empty());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.front(), 0u);
    EXPECT_EQ(counts.back(), whole.entries.size());

    struct Case {
        const char* name;
        std::size_t stop_after;  // files found when the cancel comes
        std::size_t expected;
    };
    for (const Case& c : {Case{"at once", 0, 0}, Case{"after the first folder", 1, 1}}) {
        std::atomic<bool> cancel = false;
        const MapSet cut =
            gather_map_set(arguments(), dir / "export", &cancel, [&](std::size_t found) {
                if (found >= c.stop_after) {
                    cancel = true;
                }
            });
        EXPECT_EQ(cut.entries.size(), c.expected) << c.name;
        EXPECT_LT(cut.entries.size(), whole.entries.size()) << c.name;
    }
}

const char* const ONE_ITEM =
    "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
    "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>";

using FolderWalk = ScratchDir;

// A long set tells each file as soon as nothing later can change its outcome: a failed reading
// at once; a map without links once the whole set is read (any map not yet read could point into
// it); each family once it is in place.
TEST_F(FolderWalk, EachFileIsToldAsSoonAsItsOutcomeIsKnown) {
    std::filesystem::create_directories(dir / "maps");
    write_bytes(dir / "maps" / "a_broken.ymap.xml", "<CMapData><entities>");
    for (const char* name : {"b.ymap.xml", "c.ymap.xml", "d.ymap.xml"}) {
        write_bytes(dir / "maps" / name, ONE_ITEM);
    }
    const MapSet set = gather_map_set({dir / "maps"}, dir / "export");
    ASSERT_EQ(set.entries.size(), 4u);
    std::size_t readings = 0;
    std::vector<std::pair<std::string, std::size_t>> told;  // each file, and the readings done
    run_map_set(
        set, SortOptions{}, 1,
        [&](const SetEntry& entry, const SortOutcome&) {
            told.emplace_back(path_text(entry.input.filename()), readings);
        },
        [&](std::size_t done, std::size_t) { readings = done; });
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"a_broken.ymap.xml", 1}, {"b.ymap.xml", 4}, {"c.ymap.xml", 4}, {"d.ymap.xml", 4}};
    EXPECT_EQ(told, expected);
}

// A folder an earlier run wrote into holds the program's own files (on Windows its lock file
// stays): they are neither sorted nor counted as skipped, unlike a user's file of a like name.
TEST_F(FolderWalk, TheProgramsOwnFilesAreNotSkippedFiles) {
    std::filesystem::create_directories(dir / "maps");
    for (const char* name : {".veldrith.lock", ".veldrith-12.tmp", ".veldrith-34.kept",
                             ".veldrith-56.journal", ".veldrith-notes.txt", "a.ymap.xml"}) {
        write_bytes(dir / "maps" / name, ONE_ITEM);
    }
    const MapSet set = gather_map_set({dir / "maps"}, dir / "export");
    EXPECT_EQ(set.entries.size(), 1u);
    EXPECT_EQ(set.other_files, 1u);  // the notes
}

// Deep mod folders: a map lying past Windows' old 260-character limit is walked to, sorted and
// exported like the one at the top of its folder, and nothing is skipped.
TEST_F(FolderWalk, MapsDeeperThanThreeHundredCharactersAreSortedWhole) {
    const std::filesystem::path set_folder = dir / "deep";
    std::filesystem::path deep = set_folder;
    while (std::filesystem::absolute(deep).native().size() < 300) {
        deep /= std::string(40, static_cast<char>('a' + deep.native().size() % 26));
    }
    std::filesystem::create_directories(deep);
    write_bytes(set_folder / "top.ymap.xml", ONE_ITEM);
    write_bytes(deep / "deep.ymap.xml", ONE_ITEM);

    const MapSet set = gather_map_set({set_folder}, dir / "export");
    ASSERT_EQ(set.entries.size(), 2u);
    EXPECT_EQ(set.other_files, 0u);
    std::vector<std::filesystem::path> written;
    const SetSummary summary =
        run_map_set(set, SortOptions{}, 1, [&](const SetEntry&, const SortOutcome& outcome) {
            EXPECT_EQ(outcome.status, SortStatus::ok) << outcome.failure;
            written.push_back(outcome.output_path);
        });
    EXPECT_EQ(summary.sorted, 2u);
    EXPECT_EQ(summary.failed, 0u);
    const std::filesystem::path deep_export =
        dir / "export" / "deep" / deep.lexically_relative(set_folder) / "deep.ymap.xml";
    EXPECT_EQ(written, (std::vector<std::filesystem::path>{dir / "export" / "deep" / "top.ymap.xml",
                                                           deep_export}));
    const std::string sorted = read_bytes(deep_export);
    EXPECT_LT(sorted.find(">a<"), sorted.find(">b<"));
}

TEST_F(FolderWalk, MissingFolderIsAFailureThatNamesIt) {
    try {
        list_folder(dir / "missing");
        ADD_FAILURE() << "listed a missing folder";
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.code(), system_code(MISSING_FOLDER));
        EXPECT_EQ(failure.error().problem, FileProblem::not_found);
        EXPECT_EQ(failure.error().path, dir / "missing");
    }
    std::filesystem::create_directories(dir / "empty");
    EXPECT_TRUE(list_folder(dir / "empty").empty());
}

#ifndef _WIN32
// Each kind of entry as the walk needs it: links are told apart by their target, and only a
// link to a folder is passed over.
TEST_F(FolderWalk, EntriesAreToldApartByWhatTheyAre) {
    std::filesystem::create_directories(dir / "walked" / "sub");
    write_bytes(dir / "walked" / "map.ymap.xml", ONE_ITEM);
    std::filesystem::create_directory_symlink("sub", dir / "walked" / "to_folder");
    std::filesystem::create_symlink("map.ymap.xml", dir / "walked" / "to_file");
    std::filesystem::create_symlink("nowhere", dir / "walked" / "broken");
    std::map<std::string, EntryKind> kinds;
    for (const FolderEntry& entry : list_folder(dir / "walked")) {
        kinds[entry.name.string()] = entry.kind;
    }
    EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{"broken", EntryKind::file},
                                                       {"map.ymap.xml", EntryKind::file},
                                                       {"sub", EntryKind::folder},
                                                       {"to_file", EntryKind::file},
                                                       {"to_folder", EntryKind::folder_link}}));
}

// A folder that cannot be walked (here: its name is longer than the system takes) is a failure
// with the system's reason, never a file skipped; the rest of the set goes on.
TEST_F(FolderWalk, FolderThatCannotBeReadIsAFailureWithItsReason) {
    const std::filesystem::path set_folder = dir / "maps";
    std::filesystem::create_directories(set_folder);
    write_bytes(set_folder / "top.ymap.xml", ONE_ITEM);
    // Made one level at a time from the folder above, as no single name may be this long.
    const std::string level(250, 'x');
    std::vector<int> opened{::open(set_folder.c_str(), O_RDONLY | O_DIRECTORY)};
    std::filesystem::path too_deep = set_folder;
    while (too_deep.native().size() < PATH_MAX) {
        ASSERT_EQ(::mkdirat(opened.back(), level.c_str(), 0777), 0);
        opened.push_back(::openat(opened.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(opened.back(), 0);
        too_deep /= level;
    }
    const MapSet set = gather_map_set({set_folder}, dir / "export");
    // Removed the same way, from the bottom up.
    for (std::size_t at = opened.size() - 1; at > 0; --at) {
        ::close(opened[at]);
        ::unlinkat(opened[at - 1], level.c_str(), AT_REMOVEDIR);
    }
    ::close(opened.front());

    ASSERT_EQ(set.entries.size(), 2u);
    EXPECT_EQ(set.other_files, 0u);
    EXPECT_EQ(set.entries[0].input, set_folder / "top.ymap.xml");
    EXPECT_FALSE(set.entries[0].settled.has_value());
    const SetEntry& failed = set.entries[1];
    EXPECT_EQ(failed.input, too_deep);
    ASSERT_TRUE(failed.settled.has_value());
    EXPECT_EQ(failed.settled->status, SortStatus::failed);
    EXPECT_EQ(failed.settled->file_problem, FileProblem::name_too_long);
    EXPECT_EQ(failed.settled->failure,
              path_text(too_deep) + ": " + system_error_text(ENAMETOOLONG));
}
#endif

TEST(MapSetNames, OnlyMapExportsAreTakenFromFolders) {
    for (const char* name : {"a.ymap.xml", "A.YMAP.XML", "x.Ymap.Xml"}) {
        EXPECT_TRUE(is_map_export_name(name)) << name;
    }
    for (const char* name : {"a.xml", "a.ymap", "ymap.xml.bak", "a_ymap.xml"}) {
        EXPECT_FALSE(is_map_export_name(name)) << name;
    }
}

// As the file system compares names: NTFS ignores case, beyond ASCII too.
TEST(MapSetNames, ExportNamesCompareAsTheFileSystemDoes) {
#ifdef _WIN32
    constexpr bool IGNORES_CASE = true;
#else
    constexpr bool IGNORES_CASE = false;
#endif
    const auto equivalent = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return !file_path_less(a, b) && !file_path_less(b, a);
    };
    const std::filesystem::path etang(u8"caf\u00e9/\u00c9tang.ymap.xml");
    EXPECT_TRUE(equivalent(etang, etang));
    EXPECT_TRUE(equivalent(etang, std::filesystem::path(u8"caf\u00e9/./\u00c9tang.ymap.xml")));
    EXPECT_EQ(equivalent(etang, std::filesystem::path(u8"CAF\u00c9/\u00e9TANG.ymap.xml")),
              IGNORES_CASE);
    EXPECT_EQ(equivalent("maps/A.ymap.xml", "maps/a.ymap.xml"), IGNORES_CASE);
    EXPECT_FALSE(equivalent(etang, std::filesystem::path(u8"caf\u00e9/Etang.ymap.xml")));
    EXPECT_NE(file_path_less("a.ymap.xml", "b.ymap.xml"),
              file_path_less("b.ymap.xml", "a.ymap.xml"));
}

// What a folder holds, as paths (names beyond ASCII need no conversion).
std::vector<std::filesystem::path> entries_of(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != ".veldrith.lock") {  // a run's, on Windows
            entries.push_back(entry.path());
        }
    }
    return entries;
}

const std::string UNSORTED_MAP =
    "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
    "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>";
const std::string EMPTY_MAP = "<CMapData><entities/></CMapData>";

using MapSetExports = ScratchDir;

// Two files whose exports differ in letter case only, beyond ASCII: where the system ignores case
// (Windows) the second is refused before anything runs; elsewhere both are written.
TEST_F(MapSetExports, ExportsDifferingInCaseOnlyAreOneWhereTheSystemIgnoresCase) {
    const std::filesystem::path first = dir / "one" / u8"caf\u00e9" / u8"\u00c9tang.ymap.xml";
    const std::filesystem::path second = dir / "two" / u8"caf\u00e9" / u8"\u00e9TANG.ymap.xml";
    std::filesystem::create_directories(first.parent_path());
    std::filesystem::create_directories(second.parent_path());
    write_bytes(first, UNSORTED_MAP);
    write_bytes(second, EMPTY_MAP);
    const MapSet set = gather_map_set({first.parent_path(), second.parent_path()}, dir / "export");
    ASSERT_EQ(set.entries.size(), 2u);
    EXPECT_FALSE(set.entries[0].settled.has_value());
    std::map<std::size_t, SortStatus> told;  // by entry: the set tells each once it settles
    const SetSummary summary =
        run_map_set(set, SortOptions{}, 1, [&](const SetEntry& entry, const SortOutcome& o) {
            told[static_cast<std::size_t>(&entry - set.entries.data())] = o.status;
        });
    std::vector<SortStatus> reported;
    for (const auto& [index, status] : told) {
        reported.push_back(status);
    }
#ifdef _WIN32
    ASSERT_TRUE(set.entries[1].settled.has_value());
    EXPECT_EQ(set.entries[1].settled->status, SortStatus::duplicate_export);
    EXPECT_EQ(reported, (std::vector<SortStatus>{SortStatus::ok, SortStatus::duplicate_export}));
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(entries_of(dir / "export" / u8"caf\u00e9").size(), 1u);
#else
    EXPECT_FALSE(set.entries[1].settled.has_value());
    EXPECT_EQ(reported, (std::vector<SortStatus>{SortStatus::ok, SortStatus::ok}));
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(entries_of(dir / "export" / u8"caf\u00e9").size(), 2u);
#endif
}

// Two files whose exports are one file under two names that the names alone do not tell (a link
// to a folder; on Windows, case): whichever is written second finds the first one's file in its
// place, by identity, and is refused; nothing is lost silently.
TEST_F(MapSetExports, OneFileUnderTwoNamesIsWrittenOnce) {
    const std::filesystem::path first = dir / "one" / u8"\u00c9tang.ymap.xml";
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    std::filesystem::create_directories(dir / "export" / "real");
    write_bytes(first, UNSORTED_MAP);
#ifdef _WIN32
    const std::filesystem::path second = dir / "two" / u8"\u00e9TANG.ymap.xml";
    const std::filesystem::path second_export = dir / "export" / "real";
#else
    const std::filesystem::path second = dir / "two" / u8"\u00c9tang.ymap.xml";
    const std::filesystem::path second_export = dir / "export" / "link";
    std::filesystem::create_directory_symlink("real", second_export);
#endif
    write_bytes(second, EMPTY_MAP);
    // As gathered, but for the check by name, which cannot see these.
    MapSet set;
    set.entries = {{first, dir / "export" / "real", std::nullopt, {}, {}},
                   {second, second_export, std::nullopt, {}, {}}};
    std::map<std::filesystem::path, std::string> sorted;  // each input's export, alone
    for (const std::filesystem::path& input : {first, second}) {
        SortOptions options;
        options.export_dir = dir / "alone" / input.parent_path().filename();
        const SortOutcome outcome = run_sort(input, options);
        ASSERT_EQ(outcome.status, SortStatus::ok) << outcome.failure;
        sorted[input] = read_bytes(outcome.output_path);
    }
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        std::filesystem::remove_all(dir / "export" / "real");
        std::filesystem::create_directories(dir / "export" / "real");
        std::map<std::filesystem::path, SortOutcome> reported;
        const SetSummary summary = run_map_set(
            set, SortOptions{}, jobs,
            [&](const SetEntry& entry, const SortOutcome& o) { reported[entry.input] = o; });
        EXPECT_EQ(summary.sorted, 1u);
        EXPECT_EQ(summary.failed, 1u);
        const std::filesystem::path written =
            reported[first].status == SortStatus::ok ? first : second;
        const std::filesystem::path refused = written == first ? second : first;
        EXPECT_EQ(reported[refused].status, SortStatus::duplicate_export);
        // One file, under the name of the one written (Windows keeps a new file's case).
        const std::vector<std::filesystem::path> left = entries_of(dir / "export" / "real");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(read_bytes(left.front()), sorted[written]);
        if (jobs == 1) {
            EXPECT_EQ(written, first);
            EXPECT_EQ(reported[second].related_path, second_export / second.filename());
        }
    }
}

// Named alone before its folder, in place: the map is sorted in place with its folder, not into
// the export root, so that a LOD family in that folder is never split across two places.
TEST_F(FolderWalk, AMapNamedBeforeItsFolderGoesWhereItsFolderPutsIt) {
    const std::filesystem::path maps = dir / "x" / "maps";
    std::filesystem::create_directories(maps / "lod");
    write_bytes(maps / "lod" / "zone_lod.ymap.xml", UNSORTED_MAP);
    write_bytes(maps / "zone.ymap.xml", UNSORTED_MAP);
    const MapSet set = gather_map_set({maps / "lod" / "zone_lod.ymap.xml", maps}, dir / "x");
    ASSERT_EQ(set.entries.size(), 3u);
    EXPECT_EQ(set.entries[0].export_dir, maps / "lod");
    EXPECT_FALSE(set.entries[0].settled);
    EXPECT_EQ(set.entries[1].export_dir, maps);
    ASSERT_TRUE(set.entries[2].settled);  // the same file, reached again through its folder
    EXPECT_EQ(set.entries[2].settled->status, SortStatus::same_file);
}

// Which names Windows keeps for itself: a device's before the first dot, in any case, spaces
// before the dot included, and any name ending in a dot or a space; names that merely hold a
// device's are ordinary.
TEST(WindowsNames, ReservedNamesAreThoseOfDevicesOrEndingInADotOrASpace) {
    struct Row {
        const char* name;
        bool reserved;
    };
    const Row rows[] = {
        {"CON", true},
        {"con.ymap.xml", true},
        {"Con.Ymap.Xml", true},
        {"PRN.ymap.xml", true},
        {"aux.ymap.xml", true},
        {"NUL.tar.gz", true},
        {"nul .ymap.xml", true},
        {"COM1.ymap.xml", true},
        {"com9.ymap.xml", true},
        {"LPT5.ymap.xml", true},
        {"COM\u00B9.ymap.xml", true},
        {"lpt\u00B2.ymap.xml", true},
        {"COM\u00B3", true},
        {"CONIN$.ymap.xml", true},
        {"conout$", true},
        {"plain.ymap.xml.", true},
        {"plain.ymap.xml ", true},
        {"plain.ymap.xml. .", true},
        {"con.", true},
        {"console.ymap.xml", false},
        {"icon.ymap.xml", false},
        {"con_lod.ymap.xml", false},
        {"a.con.ymap.xml", false},
        {"nul1.ymap.xml", false},
        {"COM10.ymap.xml", false},
        {"COM0.ymap.xml", false},
        {"LPT.ymap.xml", false},
        {"COM\u2074.ymap.xml", false},
        {"CONIN.ymap.xml", false},
        {"plain.ymap.xml", false},
        {".ymap.xml", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(reserved_by_windows(std::filesystem::path(
                      std::u8string(reinterpret_cast<const char8_t*>(row.name)))),
                  row.reserved)
            << "\"" << row.name << "\"";
    }
}

}  // namespace
}  // namespace veldrith::test
