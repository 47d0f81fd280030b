// Helpers shared by the tests: files, scratch folders and one-call sort runs.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fault_points.h"
#include "platform_files.h"
#include "sort_run.h"
#include "texts.h"

namespace veldrith::test {

// The case tables kept with the tests (tests/data).
std::filesystem::path data_dir();
// Real map exports made by other people, kept outside the repository; it may be missing.
std::filesystem::path corpus_dir();
// The W3C XML Conformance Test Suite, kept outside the repository; it may be missing.
std::filesystem::path xmlconf_dir();

std::string read_bytes(const std::filesystem::path& path);

// `text` with each line feed written as `line_break` (the stored exports use line feeds).
std::string with_line_break(std::string_view text, std::string_view line_break);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Makes a file read-only: on Windows its read-only attribute, elsewhere mode 0444.
void make_read_only(const std::filesystem::path& path);
bool is_read_only(const std::filesystem::path& path);

// A fresh folder for one test, removed with the fixture (read-only files included).
class ScratchDir : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;
    std::filesystem::path export_dir() const { return dir / "export"; }
};

// Writes `input` to a file and sorts it into a scratch export folder.
struct SortedBytes {
    SortOutcome outcome;
    std::string output;  // the export's bytes, when the run succeeded
};
SortedBytes sort_bytes(const std::filesystem::path& dir, std::string_view input,
                       SortOptions options = {}, const std::string& file_name = "map.xml");

// A map of `items` entities (15 MB for 60,000) whose names are out of order, in LOD families that
// reach from one end of the map to the other: every 60th item is a parent of two children, one
// 30 items after it and one half the map away (`items`: a multiple of 120).
std::string large_linked_map(unsigned items = 60000);
// The first link of a map made by large_linked_map (input or export) that does not name the entity
// (by guid) it names in the input; empty when every link does.
std::string broken_large_map_link(std::string_view xml, unsigned items = 60000);

// The status a conformance table names: ok, binary, xml, struct, error.
std::string status_name(SortStatus status);

// The system's codes for the failures that the tests provoke (errno or Win32 codes).
#ifdef _WIN32
inline constexpr int FOLDER_READ_AS_FILE = 5;  // ERROR_ACCESS_DENIED
inline constexpr int PATH_THROUGH_A_FILE = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr int MISSING_FILE = 2;         // ERROR_FILE_NOT_FOUND
inline constexpr int MISSING_FOLDER = 3;       // ERROR_PATH_NOT_FOUND: a folder's listing
inline constexpr int DEVICE_FAILED = 1117;     // ERROR_IO_DEVICE
// An export that would replace a folder: the move is refused.
inline constexpr int EXPORT_ONTO_FOLDER = 5;
#else
inline constexpr int FOLDER_READ_AS_FILE = EISDIR;
inline constexpr int PATH_THROUGH_A_FILE = ENOTDIR;
inline constexpr int MISSING_FILE = ENOENT;
inline constexpr int MISSING_FOLDER = ENOENT;
inline constexpr int DEVICE_FAILED = EIO;
inline constexpr int EXPORT_ONTO_FOLDER = EISDIR;
#endif

// One of those codes as a FileFailure carries it.
inline std::error_code system_code(int code) {
    return std::error_code(code, std::system_category());
}

// How the system words them.
inline std::string folder_read_as_file() {
    return system_error_text(FOLDER_READ_AS_FILE);
}
inline std::string path_through_a_file() {
    return system_error_text(PATH_THROUGH_A_FILE);
}
inline std::string missing_file() {
    return system_error_text(MISSING_FILE);
}
inline std::string export_onto_folder() {
    return system_error_text(EXPORT_ONTO_FOLDER);
}

// The code of the FileFailure that `run` throws; none when it throws none.
template <class Run>
std::error_code file_failure_code(Run&& run) {
    try {
        run();
    } catch (const FileFailure& failure) {
        return failure.code();
    }
    return {};
}

// The "Error" box's text for a file failure: what to do, a blank line, the path and the
// system's words.
std::string file_error_box(const TextSet& set, const char* key, const std::filesystem::path& path,
                           const std::string& system_words);

// A finished run of another program: its exit status and what it printed, with CR LF line
// ends (Windows' console text mode) read back as LF.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments`, without a shell, waiting for it to end; its output goes
// through files in `scratch_dir`. `environment` ("NAME=value") is added to this process's own.
ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::filesystem::path>& arguments,
                       const std::filesystem::path& scratch_dir,
                       const std::vector<std::string>& environment = {});

#ifndef _WIN32
// Starts `program` as run_program does and kills it with SIGKILL `after` its start, without
// warning; whether the kill ended it (false: it had finished first).
bool killed_at(const std::filesystem::path& program,
               const std::vector<std::filesystem::path>& arguments,
               const std::filesystem::path& scratch_dir, std::chrono::microseconds after);
#endif

}  // namespace veldrith::test

namespace veldrith::test {

// One row of a case table: the input file, the outcome (ok, binary, xml, struct, error) and,
// when ok, the count, the expected export and (optional column) the entities held in place.
struct DataCase {
    std::filesystem::path dir;  // the table's folder
    std::string input;
    std::string outcome;
    std::string count;
    std::string held = "0";      // entities held in place, in tables that have the column
    std::string relinked = "0";  // parentIndex values rewritten, likewise
    std::filesystem::path input_path() const { return dir / "inputs" / input; }
    std::filesystem::path expected_path() const { return dir / "expected" / input; }
};
std::vector<DataCase> read_data_cases(const std::filesystem::path& table_dir);

// The case tables: conformance and lod_cases (in data_dir(), always there), corpus (optional).
struct CaseTable {
    std::string name;
    std::filesystem::path dir;
    bool optional = false;
};
std::vector<CaseTable> case_tables();

// `text` fit for a test's name: each character but letters and digits becomes '_'.
std::string test_name(std::string text);

// Names each test of a value-parameterised suite by its row's `name`.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return test_name(info.param.name);
    }
};

// Registers `body(case)` as one test for every case of every table, named
// `suite`.<table>_<input><suffix>. A missing corpus becomes one skipped test that says why.
template <class Body>
void register_data_tests(const std::string& suite, const std::string& suffix, Body body) {
    for (const auto& [table, table_dir, optional] : case_tables()) {
        if (!std::filesystem::exists(table_dir)) {
            // Registered in the suite's own fixture: a suite may not mix fixtures.
            const std::string why = "no " + table + " at " + table_dir.string();
            ::testing::RegisterTest(
                suite.c_str(), (table + "_missing" + suffix).c_str(), nullptr, nullptr, __FILE__,
                __LINE__, [why, optional = optional]() -> ScratchDir* {
                    struct Missing : ScratchDir {
                        Missing(std::string w, bool o) : why(std::move(w)), optional(o) {}
                        void TestBody() override {
                            if (optional) {
                                GTEST_SKIP() << why;
                            }
                            FAIL() << why;
                        }
                        std::string why;
                        bool optional;
                    };
                    return new Missing(why, optional);
                });
            continue;
        }
        for (const DataCase& data_case : read_data_cases(table_dir)) {
            const std::string name = test_name(table + "_" + data_case.input + suffix);
            ::testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__,
                                    __LINE__, [=]() -> ScratchDir* {
                                        struct Case : ScratchDir {
                                            Case(Body b, DataCase c) : body(b), data(c) {}
                                            void TestBody() override { body(dir, data); }
                                            Body body;
                                            DataCase data;
                                        };
                                        return new Case(body, data_case);
                                    });
        }
    }
}

// Lists the files in a folder (none when it does not exist), but for a run's lock file.
std::vector<std::string> files_in(const std::filesystem::path& dir);

// Marks a folder both hidden and system, as Windows marks a drive's recycle bin; false where
// that cannot be done or is not kept (POSIX systems have no such marks; Wine keeps them only
// where its file system can store them).
bool mark_hidden_and_system(const std::filesystem::path& folder);

// This process's step fault (set_step_fault) for as long as it lives.
class ScopedStepFault {
  public:
    explicit ScopedStepFault(StepFault fault) { set_step_fault(std::move(fault)); }
    ~ScopedStepFault() { set_step_fault({}); }
    ScopedStepFault(const ScopedStepFault&) = delete;
    ScopedStepFault& operator=(const ScopedStepFault&) = delete;
};

// A step fault that makes `step` run out of memory for the file named `file_name`, as
// VELDRITH_TEST_FAULT=STEP:NAME does.
StepFault out_of_memory_at(std::string step, std::string file_name);

std::string file_call_name(FileCall call);
inline void PrintTo(FileCall call, std::ostream* out) {
    *out << file_call_name(call);
}

// One call of the file services, as a test's hook saw it.
struct SeenFileCall {
    FileCall call = FileCall::read_some;
    std::filesystem::path path;
    bool operator==(const SeenFileCall&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SeenFileCall& seen);

// The file services' calls made while it lives (this process's file call hook), in the order
// they were made, on whatever thread. `fail` (when given) answers each call as the hook does: 0
// lets it go to the system, an error code makes it fail with that error.
class FileCallLog {
  public:
    explicit FileCallLog(FileCallHook fail = {});
    ~FileCallLog();
    FileCallLog(const FileCallLog&) = delete;
    FileCallLog& operator=(const FileCallLog&) = delete;

    // The calls so far; with `calls`, only those of these services.
    std::vector<SeenFileCall> seen(const std::vector<FileCall>& calls = {}) const;

  private:
    struct Seen {
        std::mutex mutex;
        std::vector<SeenFileCall> calls;
    };
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

}  // namespace veldrith::test
