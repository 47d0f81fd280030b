// Deterministic map exports in CodeWalker's own layout, for measuring.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace veldrith::bench {

// The LOD links of a generated map; by default none.
struct MapLinksShape {
    std::string name = "bench_map";
    std::string parent;                      // empty: no parent map
    std::vector<long long> parent_indices;   // per entity, -1 past the end
    std::vector<long long> children_counts;  // per entity, 0 past the end
};

// A CMapData document with `entities` entity records, one space of indentation per level,
// mixed-case archetype names in no particular order. The same count and links always give the
// same bytes.
std::string generate_map(std::size_t entities, const MapLinksShape& links = {});

}  // namespace veldrith::bench
