// libFuzzer target: any bytes through the sort run, whole and in small pieces; a crash, a
// sanitizer report or runs that disagree stop the fuzzer with the input saved.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "chunk_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path scratch = [] {
        const auto dir =
            std::filesystem::temp_directory_path() / ("veldrith-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    const std::string differs = veldrith::test::chunk_disagreement(
        std::string_view(reinterpret_cast<const char*>(data), size), scratch);
    if (!differs.empty()) {
        std::fprintf(stderr, "runs disagree: %s\n", differs.c_str());
        std::abort();
    }
    return 0;
}
