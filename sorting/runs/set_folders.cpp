#include "set_folders.h"

#include <chrono>
#include <map>
#include <thread>

namespace veldrith {

HeldFolders hold_set_folders(const MapSet& set, const FolderWait& waiting,
                             const std::atomic<bool>* cancel) {
    const std::filesystem::path& export_root = set.export_root;
    if (cancel != nullptr && cancel->load()) {
        return {};  // nothing will be started: nothing to hold, nor to make
    }
    // Made now, so that every run writing into it, the first included, holds the same folder.
    ensure_folder(export_root);
    // By identity: one folder reached by two names is locked once (a second lock on it would
    // wait for the first), and every run takes its folders in the same order.
    std::map<FileIdentity, std::filesystem::path> folders;
    const auto add = [&](const std::filesystem::path& folder) {
        if (const std::optional<FileIdentity> identity = file_identity(folder)) {
            folders.emplace(*identity, folder);
        }
    };
    add(export_root);
    for (const SetEntry& entry : set.entries) {
        if (!entry.settled && path_kind(entry.export_dir) == PathKind::folder) {
            add(entry.export_dir);
        }
    }
    HeldFolders held;
    for (const auto& [identity, folder] : folders) {
        bool told = false;
        for (;;) {
            FolderLock lock = try_lock_folder(folder);
            if (lock.held()) {
                held.locks.push_back(std::move(lock));
                break;
            }
            if (!waiting || (cancel != nullptr && cancel->load())) {
                return HeldFolders{{}, folder, {}};
            }
            if (!told) {
                waiting(folder);
                told = true;
            }
            // The holder may be a slow run on a slow drive: a tenth of a second is soon enough.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!held.locks.empty()) {
        held.recovery = complete_dead_journals(export_root);
        // What a dead run was still writing there, a journal not yet named among it.
        remove_dead_scratch_files(export_root, held.recovery.spared);
    }
    return held;
}

}  // namespace veldrith
