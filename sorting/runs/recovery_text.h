// What a run tells its user of the commits that dead runs left half done.
#pragma once

#include <string>
#include <string_view>

#include "commit_journal.h"

namespace veldrith {

// One line per commit completed, then each journal that could not be, with its files; empty
// when there was nothing to complete.
std::string recovery_text(std::string_view language, const JournalRecovery& recovery);

}  // namespace veldrith
