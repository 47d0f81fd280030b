// Map sets: what a set of files and folders holds, where each export goes, what each file's
// outcome is, in the order of the inputs, whatever the number of threads.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "map_set.h"
#include "test_support.h"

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
        if (entry.is_regular_file()) {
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

    // Runs the set into `export_root` and lists what it reported.
    std::vector<Reported> run(const std::filesystem::path& export_root, unsigned jobs,
                              SetSummary& summary) const {
        const MapSet set = gather_map_set(arguments(), export_root);
        std::vector<Reported> reported;
        SortOptions options;
        options.line_break = "\n";
        summary = run_map_set(set, options, jobs, [&](const SetEntry& entry, const SortOutcome& o) {
            reported.push_back({entry.input.lexically_relative(inputs).generic_string(),
                                status_name(o.status), o.count,
                                o.status == SortStatus::ok
                                    ? o.output_path.lexically_relative(export_root).generic_string()
                                    : ""});
        });
        return reported;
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

TEST(MapSetNames, OnlyMapExportsAreTakenFromFolders) {
    for (const char* name : {"a.ymap.xml", "A.YMAP.XML", "x.Ymap.Xml"}) {
        EXPECT_TRUE(is_map_export_name(name)) << name;
    }
    for (const char* name : {"a.xml", "a.ymap", "ymap.xml.bak", "a_ymap.xml"}) {
        EXPECT_FALSE(is_map_export_name(name)) << name;
    }
}

}  // namespace
}  // namespace veldrith::test
