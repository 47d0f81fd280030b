#include "set_bench.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "map_generator.h"
#include "map_set.h"

namespace veldrith::bench {

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A mod's stream folder: regions of areas of maps, sizes spread over 20-300 KB.
std::filesystem::path write_set(std::size_t maps, const std::filesystem::path& work) {
    const std::filesystem::path root = work / "stream";
    std::uint32_t random = 12345;  // the same set every time
    for (std::size_t i = 0; i < maps; ++i) {
        random = random * 1664525u + 1013904223u;
        const std::size_t entities = 30 + (random >> 8) % 420;  // about 660 bytes each
        const std::filesystem::path folder =
            root / ("region_" + std::to_string(i % 10)) / ("area_" + std::to_string(i / 10 % 10));
        std::filesystem::create_directories(folder);
        const std::string xml = generate_map(entities);
        std::ofstream(folder / ("map_" + std::to_string(i) + ".ymap.xml"), std::ios::binary)
            .write(xml.data(), static_cast<std::streamsize>(xml.size()));
    }
    return root;
}

double set_seconds(const MapSet& set, unsigned jobs) {
    const auto start = Clock::now();
    const SetSummary summary =
        run_map_set(set, SortOptions{}, jobs, [](const SetEntry&, const SortOutcome&) {});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (summary.failed != 0) {
        std::fprintf(stderr, "set run failed on %zu files\n", summary.failed);
        std::exit(1);
    }
    return seconds;
}

// The same files, one single-file run after the other.
double single_files_seconds(const MapSet& set) {
    const auto start = Clock::now();
    for (const SetEntry& entry : set.entries) {
        SortOptions options;
        options.export_dir = entry.export_dir;
        if (run_sort(entry.input, options).status != SortStatus::ok) {
            std::fprintf(stderr, "sort run failed: %s\n", entry.input.string().c_str());
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int run_set_bench(std::size_t maps, int repeat) {
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("veldrith-set-bench-" + std::to_string(getpid()));
    const std::filesystem::path root = write_set(maps, work);
    const MapSet set = gather_map_set({root}, work / "export");
    std::uintmax_t bytes = 0;
    for (const SetEntry& entry : set.entries) {
        bytes += std::filesystem::file_size(entry.input);
    }
    const unsigned cores = default_jobs();
    set_seconds(set, cores);  // warm the page cache and lay out the export folders

    std::vector<double> parallel_speedup;
    std::vector<double> set_overhead;
    std::vector<double> one_thread;
    for (int round = 0; round < repeat; ++round) {
        const double single = set_seconds(set, 1);
        const double all_cores = set_seconds(set, cores);
        const double file_by_file = single_files_seconds(set);
        parallel_speedup.push_back(single / all_cores);
        set_overhead.push_back(single / file_by_file);
        one_thread.push_back(single);
    }
    std::filesystem::remove_all(work);
    std::printf("set: %zu maps, %.1f MB, in nested folders; %u cores\n", set.entries.size(),
                static_cast<double>(bytes) / 1e6, cores);
    std::printf("  --jobs 1 / one thread per core: %.2fx\n", median(parallel_speedup));
    std::printf("  set with one thread / the same files run one by one: %.3fx\n",
                median(set_overhead));
    std::printf("  throughput with one thread: %.1f MB/s\n",
                static_cast<double>(bytes) / 1e6 / median(one_thread));
    std::printf("targets: %u cores at least %.1fx faster: %s\n", cores, cores >= 2 ? 1.7 : 1.0,
                median(parallel_speedup) >= (cores >= 2 ? 1.7 : 1.0) ? "met" : "MISSED");
    return 0;
}

}  // namespace veldrith::bench
