// Deterministic map exports in CodeWalker's own layout, for measuring.
#pragma once

#include <cstddef>
#include <string>

namespace veldrith::bench {

// A CMapData document with `entities` entity records, one space of indentation per level,
// mixed-case archetype names in no particular order. The same count always gives the same bytes.
std::string generate_map(std::size_t entities);

}  // namespace veldrith::bench
