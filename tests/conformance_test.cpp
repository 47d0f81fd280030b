// Every shared case, at several parser chunk sizes and read in two parts, the second looked for
// from each of its items on: outcome, count and export bytes.
#include <filesystem>

#include "chunk_agreement.h"
#include "test_support.h"

namespace veldrith::test {

namespace {

void expect_case_result(const DataCase& data_case, const SortOptions& options) {
    const SortOutcome outcome = run_sort(data_case.input_path(), options);
    EXPECT_EQ(status_name(outcome.status), data_case.outcome) << outcome.failure;
    if (data_case.outcome != "ok") {
        EXPECT_EQ(files_in(options.export_dir), std::vector<std::string>{});
        return;
    }
    EXPECT_EQ(std::to_string(outcome.count), data_case.count);
    EXPECT_EQ(std::to_string(outcome.held), data_case.held);
    EXPECT_EQ(std::to_string(outcome.relinked), data_case.relinked);
    EXPECT_EQ(outcome.output_path, options.export_dir / data_case.input);
    EXPECT_EQ(read_bytes(outcome.output_path), read_bytes(data_case.expected_path()));
    std::filesystem::remove_all(options.export_dir);
}

SortOptions case_options(const std::filesystem::path& dir) {
    SortOptions options;
    options.export_dir = dir / "export";
    options.reading.line_break = "\n";
    return options;
}

}  // namespace

void register_conformance_tests() {
    // 0 stands for the whole file in one piece.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{0}}) {
        const std::string suffix = chunk == 0 ? "_whole" : "_chunk" + std::to_string(chunk);
        register_data_tests("SharedCases", suffix,
                            [chunk](const std::filesystem::path& dir, const DataCase& data_case) {
                                SortOptions options = case_options(dir);
                                options.reading.chunk_size =
                                    chunk == 0 ? std::filesystem::file_size(data_case.input_path())
                                               : chunk;
                                expect_case_result(data_case, options);
                            });
    }
    register_data_tests("SharedCases", "_two_parts",
                        [](const std::filesystem::path& dir, const DataCase& data_case) {
                            SortOptions options = case_options(dir);
                            options.reading.two_parts_from_size = 0;
                            for (const std::size_t offset :
                                 item_tag_offsets(read_bytes(data_case.input_path()), 24)) {
                                SCOPED_TRACE("second part from byte " + std::to_string(offset));
                                options.reading.second_part_search = offset;
                                expect_case_result(data_case, options);
                            }
                        });
}

}  // namespace veldrith::test

namespace veldrith::test {
namespace {

using FuzzCases = ScratchDir;

// What the fuzzer found, once fixed, stays fixed.
TEST_F(FuzzCases, EveryFindingSortsAlikeInAnyPieces) {
    for (const std::string& name : files_in(data_dir() / "fuzz_cases")) {
        if (name != "README.md") {
            EXPECT_EQ(chunk_disagreement(read_bytes(data_dir() / "fuzz_cases" / name), dir), "")
                << name;
        }
    }
}

}  // namespace
}  // namespace veldrith::test
