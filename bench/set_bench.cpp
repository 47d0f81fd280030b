#include "set_bench.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "map_document.h"
#include "map_generator.h"
#include "map_reading.h"
#include "map_set.h"

namespace veldrith::bench {

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
        write_file(folder / ("map_" + std::to_string(i) + ".ymap.xml"), generate_map(entities));
    }
    return root;
}

// The same number of maps in LOD families of ten: a parent map of 40 LOD entities whose
// children are all the entities of the nine child maps after it, every count exact. Every map is
// linked and every parent moves.
std::filesystem::path write_family_set(std::size_t maps, const std::filesystem::path& work) {
    constexpr std::size_t FAMILY = 10;
    constexpr std::size_t PARENTS = 40;
    const std::filesystem::path root = work / "families";
    std::uint32_t random = 12345;
    for (std::size_t first = 0; first < maps; first += FAMILY) {
        const std::string family = "family_" + std::to_string(first / FAMILY);
        MapLinksShape parent{family + "_lod", "", {}, std::vector<long long>(PARENTS, 0)};
        for (std::size_t i = first + 1; i < std::min(first + FAMILY, maps); ++i) {
            random = random * 1664525u + 1013904223u;
            const std::size_t entities = 30 + (random >> 8) % 420;
            MapLinksShape child{family + "_" + std::to_string(i), family + "_lod", {}, {}};
            for (std::size_t e = 0; e < entities; ++e) {
                random = random * 1664525u + 1013904223u;
                const std::size_t index = (random >> 8) % PARENTS;
                child.parent_indices.push_back(static_cast<long long>(index));
                ++parent.children_counts[index];
            }
            write_file(root / family / (child.name + ".ymap.xml"), generate_map(entities, child));
        }
        write_file(root / family / (parent.name + ".ymap.xml"), generate_map(PARENTS, parent));
    }
    return root;
}

double set_seconds(const MapSet& set, unsigned jobs, std::size_t* relinked = nullptr) {
    const auto start = Clock::now();
    const SetSummary summary =
        run_map_set(set, SortOptions{}, jobs, [](const SetEntry&, const SortOutcome&) {});
    if (relinked != nullptr) {
        *relinked = summary.relinked;
    }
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

// One map as the meaning check reads it: per item, its guid and its parentIndex.
struct LinkedMap {
    std::string parent;
    std::vector<std::uint64_t> guids;
    std::vector<std::int64_t> parent_indices;
};

LinkedMap read_links(const std::filesystem::path& path, std::string* name) {
    LoadOptions options;
    options.lay_out = false;
    options.record_details = true;
    MapDocument document;
    if (load_map_document(path, options, document).status != XmlStatus::ok) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        std::exit(1);
    }
    *name = document.name;
    LinkedMap map{document.parent, {}, {}};
    for (std::size_t i = 0; i < document.records.size(); ++i) {
        if (document.records[i].is_item) {
            map.guids.push_back(document.details[i].guid);
            map.parent_indices.push_back(document.records[i].parent_index);
        }
    }
    return map;
}

// The links of the family set that, read from the exports, no longer name the entity (by guid)
// they named in the inputs; and how many links there are.
std::pair<std::size_t, std::size_t> broken_links(const MapSet& families) {
    std::map<std::string, std::pair<LinkedMap, LinkedMap>> maps;  // by name: input, export
    for (const SetEntry& entry : families.entries) {
        std::string name;
        LinkedMap input = read_links(entry.input, &name);
        maps[name] = {std::move(input),
                      read_links(entry.export_dir / entry.input.filename(), &name)};
    }
    std::size_t broken = 0;
    std::size_t links = 0;
    for (const auto& [name, child] : maps) {
        const auto parent = maps.find(child.first.parent);
        if (child.first.parent.empty() || parent == maps.end()) {
            continue;
        }
        std::map<std::uint64_t, std::int64_t> exported;  // guid: parentIndex in the export
        for (std::size_t i = 0; i < child.second.guids.size(); ++i) {
            exported[child.second.guids[i]] = child.second.parent_indices[i];
        }
        const auto guid_at = [](const LinkedMap& map, std::int64_t index) {
            return index >= 0 && static_cast<std::size_t>(index) < map.guids.size()
                       ? map.guids[static_cast<std::size_t>(index)]
                       : 0;
        };
        for (std::size_t i = 0; i < child.first.guids.size(); ++i) {
            ++links;
            const std::int64_t before = child.first.parent_indices[i];
            const std::int64_t after = exported[child.first.guids[i]];
            broken += guid_at(parent->second.first, before) != guid_at(parent->second.second, after)
                          ? 1
                          : 0;
        }
    }
    return {broken, links};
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
    // LOD families: each linked map is read a second time once the set is known.
    const MapSet families = gather_map_set({write_family_set(maps, work)}, work / "export");
    set_seconds(families, cores);
    std::vector<double> family_overhead;
    std::size_t relinked = 0;
    for (int round = 0; round < repeat; ++round) {
        const double single = set_seconds(families, 1, &relinked);
        family_overhead.push_back(single / single_files_seconds(families));
    }
    set_seconds(families, cores);  // what the meaning check reads: the set's own exports
    const auto [broken, links] = broken_links(families);
    // Sorted in place, every export replaces its input and is flushed to the disk; the same
    // files written elsewhere are not. Taken in turns, so that both see the same machine.
    const MapSet in_place = gather_map_set({work / "export" / "stream"}, work / "export");
    const MapSet elsewhere = gather_map_set({work / "export" / "stream"}, work / "elsewhere");
    set_seconds(elsewhere, cores);  // lays out the other export folders
    std::vector<double> durable_cost;
    for (int round = 0; round < repeat; ++round) {
        const double durable = set_seconds(in_place, cores);
        durable_cost.push_back(durable / set_seconds(elsewhere, cores));
    }
    std::filesystem::remove_all(work);
    std::printf("set: %zu maps, %.1f MB, in nested folders; %u cores\n", set.entries.size(),
                static_cast<double>(bytes) / 1e6, cores);
    std::printf("  --jobs 1 / one thread per core: %.2fx\n", median(parallel_speedup));
    std::printf("  set with one thread / the same files run one by one: %.3fx (no LOD links)\n",
                median(set_overhead));
    std::printf(
        "  LOD families, every map linked (%zu links rewritten): set with one thread / the same "
        "files run one by one: %.3fx (linked maps retained between their readings up to %zu MB)\n",
        relinked, median(family_overhead), DEFAULT_RETAINED_MAPS_BUDGET >> 20);
    std::printf("  meaning check: %zu of %zu links name another entity than before\n", broken,
                links);
    std::printf(
        "  the set sorted in place (each export flushed to the disk) / the same files written "
        "elsewhere: %.2fx\n",
        median(durable_cost));
    std::printf("  throughput with one thread: %.1f MB/s\n",
                static_cast<double>(bytes) / 1e6 / median(one_thread));
    std::printf(
        "targets: %u cores at least %.1fx faster: %s; LOD families <= 1.4x: %s; every link keeps "
        "its meaning: %s\n",
        cores, cores >= 2 ? 1.7 : 1.0,
        median(parallel_speedup) >= (cores >= 2 ? 1.7 : 1.0) ? "met" : "MISSED",
        median(family_overhead) <= 1.4 ? "met" : "MISSED", broken == 0 ? "met" : "MISSED");
    return 0;
}

}  // namespace veldrith::bench
