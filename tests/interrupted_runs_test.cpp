// veldrith-sort interrupted at every file step of a LOD family's run, in turn: each step made to
// fail, and, separately, the program ended there as a kill would. After each, every link read
// from what is on disk names the entity it named before, and each export is its old bytes or its
// new ones; one more run then leaves every export new and nothing of its work behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commit_journal.h"
#include "fault_points.h"
#include "lod_links.h"
#include "platform_files.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

enum class Place { elsewhere, in_place };
enum class Interruption { fail, exit };

struct InterruptedRun {
    const char* name;
    Place place;
    unsigned jobs;
    Interruption interruption;
    const char* family = "three_levels";
};

std::filesystem::path sort_program() {
    return executable_path().parent_path() /
           std::filesystem::path(VELDRITH_SORT_PROGRAM).filename();
}

class InterruptedRuns : public ScratchDir, public ::testing::WithParamInterface<InterruptedRun> {
  protected:
    static std::filesystem::path family_inputs() {
        return data_dir() / "lod_families" / GetParam().family / "inputs";
    }

    // The maps as the run finds them: sorted elsewhere, each with an earlier export (its input,
    // as an export of an older version of it would be); or in place, in the export folder.
    void lay_out_maps() {
        std::filesystem::remove_all(work());
        std::filesystem::create_directories(maps());
        std::filesystem::create_directories(exports());
        for (const std::string& file : files_in(family_inputs())) {
            std::filesystem::copy_file(family_inputs() / file, maps() / file);
            if (GetParam().place == Place::elsewhere) {
                std::filesystem::copy_file(family_inputs() / file, exports() / file);
            }
        }
    }

    std::filesystem::path work() const { return dir / "work"; }
    std::filesystem::path root() const { return work() / "x"; }
    std::filesystem::path maps() const {
        return GetParam().place == Place::in_place ? root() / "maps" : work() / "maps";
    }
    std::filesystem::path exports() const { return root() / "maps"; }

    ProgramRun sort(const std::vector<std::string>& environment) {
        const std::string jobs = std::to_string(GetParam().jobs);
        return run_program(sort_program(),
                           {"--quiet", "--jobs", jobs, "--export-dir", root(), maps()}, dir,
                           environment);
    }

    // Each export is whole: after a kill, old or new (a family killed in its commit is
    // completed by the next run, from its journal); after a failed step, which may change what
    // the rest of the run writes, its own entities. The links on disk keep their meaning, but for
    // a commit's, which the next run completes.
    void expect_whole(const std::map<std::string, std::string>& sorted, const std::string& when) {
        SCOPED_TRACE(when);
        const std::map<std::string, Map> before = read_maps(family_inputs());
        std::map<std::string, Map> after;  // the maps alone: what a run left beside them is not
        for (const auto& [file, map] : before) {
            after[file] = read_map(exports() / file);
        }
        if (GetParam().interruption == Interruption::fail || !journal_left()) {
            expect_links_keep_meaning(before, after);
        }
        for (const auto& [file, bytes] : sorted) {
            const std::string found = read_bytes(exports() / file);
            if (GetParam().interruption == Interruption::exit) {
                EXPECT_TRUE(found == bytes || found == read_bytes(family_inputs() / file))
                    << file << " is neither its old nor its new self";
            } else {
                EXPECT_EQ(entities(after.at(file)), entities(before.at(file))) << file;
            }
        }
    }

    bool journal_left() const {
        const std::vector<std::string> left = files_in(root());
        return std::any_of(left.begin(), left.end(),
                           [](const std::string& name) { return is_journal_name(name); });
    }

    static std::vector<std::string> entities(const Map& map) {
        std::vector<std::string> found;
        for (const LinkedItem& item : map.items) {
            found.push_back(item.entity.archetype + " " + item.entity.guid);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Every export new, and only the maps in their folders.
    void expect_finished(const std::map<std::string, std::string>& sorted,
                         const std::string& when) {
        SCOPED_TRACE(when);
        for (const auto& [file, bytes] : sorted) {
            EXPECT_EQ(read_bytes(exports() / file), bytes) << file;
        }
        EXPECT_EQ(files_in(exports()), files_in(family_inputs()));
        EXPECT_EQ(files_in(root()), std::vector<std::string>{"maps"});
    }
};

TEST_P(InterruptedRuns, EveryStepLeavesEveryLinkWhole) {
    const InterruptedRun& row = GetParam();
#ifdef _WIN32
    // A hundred program starts a row take a while under Wine: the Windows file layer is tried on
    // the rows that use the most of it (second names, moves over inputs, their flushes).
    if (row.place != Place::in_place || row.jobs != 1) {
        GTEST_SKIP() << "the other rows run on Linux";
    }
#endif
    lay_out_maps();
    const ProgramRun reference = sort({});
    ASSERT_EQ(reference.status, 0) << reference.err;
    std::map<std::string, std::string> sorted;
    for (const std::string& file : files_in(family_inputs())) {
        sorted[file] = read_bytes(exports() / file);
    }
    // How many file steps a run takes (on two threads, their order may vary, not their count).
    lay_out_maps();
    const ProgramRun counted = sort({"VELDRITH_TEST_FILE_STEP=0:count"});
    const std::size_t said = counted.err.rfind("file steps: ");
    ASSERT_NE(said, std::string::npos) << counted.err;
    const long steps = std::stol(counted.err.substr(said + 12));
    const char* mode = row.interruption == Interruption::exit ? ":exit" : ":fail";
    long step = 1;
    for (; step <= steps + 1; ++step) {
        lay_out_maps();
        const std::string at = "step " + std::to_string(step) + " of " + std::to_string(steps);
        const ProgramRun interrupted =
            sort({"VELDRITH_TEST_FILE_STEP=" + std::to_string(step) + mode});
        if (row.interruption == Interruption::exit && interrupted.status != EXITED_AT_FILE_STEP) {
            ASSERT_EQ(interrupted.status, 0) << interrupted.err;
            expect_finished(sorted, at + ", never reached");
            break;
        }
        expect_whole(sorted, at);
        const ProgramRun again = sort({});
        EXPECT_EQ(again.status, 0) << at << ": " << again.err;
        expect_links_keep_meaning(read_maps(family_inputs()), read_maps(exports()));
        expect_finished(sorted, at + ", then once more");
        if (HasFailure()) {
            break;  // one step's account is enough
        }
    }
    EXPECT_GT(steps, 5) << "the run took fewer file steps than a family's commit needs";
}

const InterruptedRun ROWS[] = {
    {"Elsewhere_1_thread_fail", Place::elsewhere, 1, Interruption::fail},
    {"Elsewhere_1_thread_kill", Place::elsewhere, 1, Interruption::exit},
    {"InPlace_1_thread_fail", Place::in_place, 1, Interruption::fail},
    {"InPlace_1_thread_kill", Place::in_place, 1, Interruption::exit},
    {"Elsewhere_2_threads_fail", Place::elsewhere, 2, Interruption::fail},
    {"Elsewhere_2_threads_kill", Place::elsewhere, 2, Interruption::exit},
    {"InPlace_2_threads_fail", Place::in_place, 2, Interruption::fail},
    {"InPlace_2_threads_kill", Place::in_place, 2, Interruption::exit},
    // A map written at its first reading, then found pointed into: a kill between the readings
    // leaves no export of it in its free order.
    {"FreeFirst_1_thread_kill", Place::elsewhere, 1, Interruption::exit, "children_undeclared"},
    {"FreeFirst_2_threads_kill", Place::elsewhere, 2, Interruption::exit, "children_undeclared"},
};

INSTANTIATE_TEST_SUITE_P(Rows, InterruptedRuns, ::testing::ValuesIn(ROWS),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace veldrith::test
