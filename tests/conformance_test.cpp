// Every shared case, at several parser chunk sizes: outcome, count and export bytes.
#include "chunk_agreement.h"
#include "test_support.h"

namespace veldrith::test {

void register_conformance_tests() {
    // 0 stands for the whole file in one piece.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{0}}) {
        const std::string suffix = chunk == 0 ? "_whole" : "_chunk" + std::to_string(chunk);
        register_data_tests(
            "SharedCases", suffix,
            [chunk](const std::filesystem::path& dir, const DataCase& data_case) {
                SortOptions options;
                options.export_dir = dir / "export";
                options.line_break = "\n";
                options.chunk_size =
                    chunk == 0 ? std::filesystem::file_size(data_case.input_path()) : chunk;
                const SortOutcome outcome = run_sort(data_case.input_path(), options);

                EXPECT_EQ(status_name(outcome.status), data_case.outcome) << outcome.description;
                if (data_case.outcome != "ok") {
                    EXPECT_EQ(files_in(options.export_dir), std::vector<std::string>{});
                    return;
                }
                EXPECT_EQ(std::to_string(outcome.count), data_case.count);
                EXPECT_EQ(std::to_string(outcome.kept), data_case.kept);
                EXPECT_EQ(std::to_string(outcome.relinked), data_case.relinked);
                EXPECT_EQ(outcome.output_path, options.export_dir / data_case.input);
                EXPECT_EQ(read_bytes(outcome.output_path), read_bytes(data_case.expected_path()));
            });
    }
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
