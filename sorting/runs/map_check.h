// A check of a map set, for scripts and commit hooks: the set read as a sort reads it, nothing
// written, and what would keep the sort from doing its whole work reported with its place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "map_set.h"
#include "xml_reader.h"

namespace veldrith {

enum class FindingKind {
    error,  // the data disagree with themselves, or the file is not in sorted order
    note,   // worth knowing; the sort handles it
};

struct CheckFinding {
    FindingKind kind = FindingKind::error;
    std::size_t entry = 0;  // the set's entry it concerns
    XmlPlace place;         // line 0: the file as a whole
    std::string message;    // in the run's language
};

struct CheckReport {
    std::vector<CheckFinding> findings;  // by entry, then by place
    std::size_t maps = 0;                // maps read
    std::size_t errors = 0;
    std::size_t notes = 0;
};

// Reads every map of `set` on `jobs` threads and reports, in `language`: each map whose entities
// are not in the order the sort would give (the first one out of place); parentIndex values
// below -1 or past the end of the map they name; entities named by more children than their
// numChildren, or by any while they declare none; a non-zero guid on two entities; two maps of
// one name; as notes, parents with only some of their children in the set, a parent map the set
// does not hold, and a map named otherwise than its file. Files that cannot be read as maps are
// errors too.
// `progress` is told of each map read, on the calling thread.
CheckReport check_map_set(const MapSet& set, const std::string& language, unsigned jobs,
                          const SetProgress& progress = {});

}  // namespace veldrith
