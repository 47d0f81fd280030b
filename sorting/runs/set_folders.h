// The folders a set writes into, held for the whole run: one run per folder at a time, and the
// commits that dead runs left half done there completed before anything else is written.
#pragma once

#include <atomic>
#include <filesystem>
#include <vector>

#include "commit_journal.h"
#include "folder_lock.h"
#include "map_set.h"

namespace veldrith {

struct HeldFolders {
    std::vector<FolderLock> locks;  // none when `busy` is set
    std::filesystem::path busy;     // a folder another run holds, when it was not waited for
    JournalRecovery recovery;       // of the export root's journals
};

// Locks the export root (made when missing) and the set's export folders that exist, in one order
// shared by every run so that two runs never wait for each other; then completes the dead runs'
// journals in the export root. Nothing, once `cancel` is set. While another run holds a folder:
// with `waiting`, it is called once and the lock is waited for until `cancel` is set; without it,
// or once cancelled, the answer names that folder as `busy`. Throws FileFailure when a folder
// cannot be made or opened.
HeldFolders hold_set_folders(const MapSet& set, const FolderWait& waiting,
                             const std::atomic<bool>* cancel);

}  // namespace veldrith
