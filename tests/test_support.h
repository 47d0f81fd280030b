// Helpers shared by the tests: files, scratch folders and one-call sort runs.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sort_run.h"

namespace veldrith::test {

// The workplace's shared test data: conformance cases and real map exports.
std::filesystem::path shared_dir();

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// A fresh folder for one test, removed with the fixture.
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

// The status a conformance table names: ok, binary, xml, struct, error.
std::string status_name(SortStatus status);

}  // namespace veldrith::test

namespace veldrith::test {

// One row of a shared case table (conformance/ or corpus/): the input file, the outcome
// (ok, binary, xml, struct, error) and, when ok, the count and the expected export.
struct DataCase {
    std::filesystem::path dir;  // the table's folder
    std::string input;
    std::string outcome;
    std::string count;
    std::filesystem::path input_path() const { return dir / "inputs" / input; }
    std::filesystem::path expected_path() const { return dir / "expected" / input; }
};
std::vector<DataCase> read_data_cases(const std::filesystem::path& table_dir);

// Registers `body(case)` as one test for every case of both shared tables, named
// `suite`.<table>_<input><suffix>.
template <class Body>
void register_data_tests(const std::string& suite, const std::string& suffix, Body body) {
    for (const char* table : {"conformance", "corpus"}) {
        for (const DataCase& data_case : read_data_cases(shared_dir() / table)) {
            std::string name = std::string(table) + "_" + data_case.input + suffix;
            for (char& c : name) {
                if (!std::isalnum(static_cast<unsigned char>(c))) {
                    c = '_';
                }
            }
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

// Lists the files in a folder (none when it does not exist).
std::vector<std::string> files_in(const std::filesystem::path& dir);

}  // namespace veldrith::test
