// Measures the sort run against a bare expat parse of the same file, in one run of this program:
//
//   veldrith-bench [ENTITIES] [--repeat N]
//   veldrith-bench --set [MAPS] [--repeat N]
//
// For ENTITIES (default 100,000) and four times as many it reports the sort run's time and its
// CPU time (every thread's) as multiples of the bare parse, its throughput, and its peak memory
// as a multiple of the input size (measured in a child process that does nothing else). With
// --set, a map set of MAPS files (default 2,000): one thread against all cores, the set against
// its files run one by one, and a set of LOD families, whose links are checked for meaning
// (set_bench.h).
#include <expat.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "map_generator.h"
#include "platform_files.h"
#include "set_bench.h"
#include "sort_run.h"

extern char** environ;

namespace veldrith::bench {
namespace {

using Clock = std::chrono::steady_clock;

void XMLCALL ignore_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignore_end(void*, const XML_Char*) {}
void XMLCALL ignore_characters(void*, const XML_Char*, int) {}

// The floor: expat with empty handlers, fed from the file in the sort run's chunk size.
double bare_parse_seconds(const std::filesystem::path& path) {
    const auto start = Clock::now();
    File file = open_for_reading(path);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, ignore_start, ignore_end);
    XML_SetCharacterDataHandler(parser, ignore_characters);
    for (;;) {
        void* buffer = XML_GetBuffer(parser, static_cast<int>(DEFAULT_CHUNK_SIZE));
        const std::size_t read =
            read_some(file, static_cast<char*>(buffer), DEFAULT_CHUNK_SIZE, path);
        const bool at_end = read == 0;
        if (XML_ParseBuffer(parser, static_cast<int>(read), at_end) != XML_STATUS_OK) {
            std::fprintf(stderr, "bare parse failed: %s\n",
                         XML_ErrorString(XML_GetErrorCode(parser)));
            std::exit(1);
        }
        if (at_end) {
            break;
        }
    }
    XML_ParserFree(parser);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this process so far, every thread's, in seconds.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing sort_timing(const std::filesystem::path& path, const std::filesystem::path& export_dir) {
    SortOptions options;
    options.export_dir = export_dir;
    const double cpu = cpu_seconds();
    const auto start = Clock::now();
    const SortOutcome outcome = run_sort(path, options);
    Timing timing{std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu};
    if (outcome.status != SortStatus::ok) {
        std::fprintf(stderr, "sort run failed: %s\n", outcome.failure.c_str());
        std::exit(1);
    }
    return timing;
}

constexpr const char* PEAK_FILE = "peak-kilobytes.txt";

// Peak resident memory, in bytes, of this program run again to sort `path` once and exit.
long long peak_memory_of_sort(const std::filesystem::path& path,
                              const std::filesystem::path& export_dir) {
    const std::string self = executable_path().string();
    std::vector<std::string> arguments = {self, "--sort-once", path.string(), export_dir.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measuring child failed\n");
        std::exit(1);
    }
    std::ifstream reported(export_dir / PEAK_FILE);
    long long kilobytes = 0;
    reported >> kilobytes;
    return kilobytes * 1024;
}

// This process's own peak resident memory, in kB. Not the rusage of the child seen from its
// parent: Linux carries the parent's peak over into a child started with posix_spawn.
long long own_peak_kilobytes() {
    std::ifstream status("/proc/self/status");
    std::string field;
    long long kilobytes = 0;
    while (status >> field) {
        if (field == "VmHWM:") {
            status >> kilobytes;
            break;
        }
    }
    return kilobytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::size_t entities = 0;
    std::filesystem::path input;
    double megabytes = 0;
    std::vector<double> ratios;      // sort run / bare parse, each pair measured back to back
    std::vector<double> cpu_ratios;  // the sort run's CPU time (all threads) / the bare parse
    std::vector<double> sorts;
    double peak_ratio = 0;
};

std::filesystem::path write_map(std::size_t entities, const std::filesystem::path& work) {
    const std::filesystem::path input = work / ("map_" + std::to_string(entities) + ".xml");
    const std::string xml = generate_map(entities);
    std::ofstream(input, std::ios::binary)
        .write(xml.data(), static_cast<std::streamsize>(xml.size()));
    return input;
}

int run(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--sort-once") {
        sort_timing(argv[2], argv[3]);
        std::ofstream(std::filesystem::path(argv[3]) / PEAK_FILE) << own_peak_kilobytes();
        return 0;
    }
    std::size_t entities = 0;
    int repeat = 5;
    bool set = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--set") {
            set = true;
        } else {
            entities = static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10));
        }
    }
    if (set) {
        return run_set_bench(entities == 0 ? 2000 : entities, std::min(repeat, 3));
    }
    entities = entities == 0 ? 100000 : entities;
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("veldrith-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);

    // Both sizes are measured in turn within each round, so that a change in the machine's load
    // falls on both alike.
    std::vector<Figures> all(2);
    all[0].entities = entities;
    all[1].entities = entities * 4;
    for (Figures& f : all) {
        f.input = write_map(f.entities, work);
        f.megabytes = static_cast<double>(std::filesystem::file_size(f.input)) / 1e6;
        bare_parse_seconds(f.input);  // warm the page cache
    }
    for (int round = 0; round < repeat; ++round) {
        for (Figures& f : all) {
            const double parse = bare_parse_seconds(f.input);
            const Timing sort = sort_timing(f.input, work / "export");
            f.ratios.push_back(sort.wall / parse);
            f.cpu_ratios.push_back(sort.cpu / parse);
            f.sorts.push_back(sort.wall);
        }
    }
    std::printf("%10s %9s %12s %12s %10s %12s\n", "entities", "MB", "sort/parse", "CPU/parse",
                "MB/s", "peak/input");
    for (Figures& f : all) {
        f.peak_ratio = static_cast<double>(peak_memory_of_sort(f.input, work / "export")) /
                       (f.megabytes * 1e6);
        std::printf("%10zu %9.1f %11.2fx %11.2fx %10.1f %11.2fx\n", f.entities, f.megabytes,
                    median(f.ratios), median(f.cpu_ratios), f.megabytes / median(f.sorts),
                    f.peak_ratio);
    }
    std::filesystem::remove_all(work);
    const double scaling = median(all[1].sorts) / median(all[0].sorts);
    std::printf("time for %zu entities / time for %zu: %.2fx\n", all[1].entities, all[0].entities,
                scaling);

    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    const double worst_ratio = std::max(median(all[0].ratios), median(all[1].ratios));
    const double worst_cpu = std::max(median(all[0].cpu_ratios), median(all[1].cpu_ratios));
    // Peak memory as measured before the run's speed was worked on, in hundredths of the input.
    const bool peak_met =
        std::lround(all[0].peak_ratio * 100) <= 140 && std::lround(all[1].peak_ratio * 100) <= 133;
    std::printf(
        "targets: sort <= 1.25x parse: %s; CPU <= 1.5x parse: %s; peak <= 1.40x/1.33x input: %s; "
        "4x entities <= 4.2x time: %s\n",
        verdict(worst_ratio <= 1.25), verdict(worst_cpu <= 1.5), verdict(peak_met),
        verdict(scaling <= 4.2));
    return 0;
}

}  // namespace
}  // namespace veldrith::bench

int main(int argc, char** argv) {
    veldrith::share_one_heap();  // as the programs do
    return veldrith::bench::run(argc, argv);
}
