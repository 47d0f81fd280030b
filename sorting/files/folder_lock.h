// One run per folder at a time: a run holds a lock on each folder it writes into, for the whole
// run, so that a second run never reads a family half moved in nor moves over the first's work.
#pragma once

#include <filesystem>

#include "platform_files.h"

namespace veldrith {

// A lock held on a folder until it is destroyed. The system releases it when its holder dies:
// no run is ever kept out by a dead one. POSIX: `flock` on the folder itself. Windows:
// `LockFileEx` on a hidden lock file in the folder, which may stay behind.
class FolderLock {
  public:
    FolderLock() = default;
    explicit FolderLock(File held) : file_(std::move(held)) {}
    bool held() const { return file_.is_open(); }

  private:
    File file_;
};

// Takes the lock on `folder` (which must exist) if no other holder has it; an unheld lock when
// another run holds it. Throws FileFailure when the folder cannot be opened.
FolderLock try_lock_folder(const std::filesystem::path& folder);

}  // namespace veldrith
