// What a run tells its user of the commits that dead runs left half done.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commit_journal.h"

namespace veldrith {

// One line per commit completed, then each journal that could not be, with its files, then the
// files that earlier runs kept aside and left (`left_aside`, see SetSummary); empty when there
// was none of these.
std::string recovery_text(std::string_view language, const JournalRecovery& recovery,
                          const std::vector<std::filesystem::path>& left_aside = {});

}  // namespace veldrith
