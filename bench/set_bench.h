// The map set benchmark: a generated set of map exports in nested folders.
#pragma once

#include <cstddef>

namespace veldrith::bench {

// Sorts a generated set of `maps` exports (20-300 KB each, in nested folders, no LOD links) with
// one thread, with one thread per core, and file by file through the single-file run, and prints
// the ratios; each round measures all three in turn, `repeat` rounds. Then the same number of
// maps in LOD families, every map linked: the set with one thread against the files one by one,
// and every link of its exports checked for the entity it names.
int run_set_bench(std::size_t maps, int repeat);

}  // namespace veldrith::bench
