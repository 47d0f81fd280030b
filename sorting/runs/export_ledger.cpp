#include "export_ledger.h"

#include <algorithm>

namespace veldrith {

bool ExportLedger::is_input(const FileIdentity& identity) const {
    const MutexLock lock(mutex_);
    return inputs_.contains(identity);
}

void ExportLedger::clear_dead_scratch_files(const std::filesystem::path& folder) {
    const std::optional<FileIdentity> identity = file_identity(folder);
    if (!identity) {
        // Not to be told from the folders already cleared, where this run's exports wait for
        // their plan or their family: left as it is.
        return;
    }
    {
        // No thread of this run writes into the folder before it is cleared: one whose scratch
        // file is not yet held could otherwise lose it.
        const MutexLock lock(mutex_);
        if (!folders_.emplace(*identity, false).second) {
            while (!folders_.at(*identity)) {
                mutex_.wait(changed_);
            }
            return;
        }
    }
    std::vector<std::filesystem::path> kept = remove_dead_scratch_files(folder, spared_);
    {
        const MutexLock lock(mutex_);
        folders_.at(*identity) = true;
        left_aside_.insert(left_aside_.end(), kept.begin(), kept.end());
    }
    changed_.notify_all();
}

std::vector<std::filesystem::path> ExportLedger::left_aside() const {
    const MutexLock lock(mutex_);
    std::vector<std::filesystem::path> sorted = left_aside_;
    std::sort(sorted.begin(), sorted.end(), file_path_less);
    return sorted;
}

// A move checked and reserved: let go however the move ends (after its record, when it was
// made), waking the threads that wait on it.
class ExportLedger::InFlight {
  public:
    InFlight(ExportLedger& ledger, std::list<Move>::iterator move) : ledger_(ledger), move_(move) {}
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    ~InFlight() {
        {
            const MutexLock lock(ledger_.mutex_);
            ledger_.moving_.erase(move_);
        }
        ledger_.changed_.notify_all();
    }

  private:
    ExportLedger& ledger_;
    std::list<Move>::iterator move_;
};

// Two threads writing one file under two names must not both pass the check, yet the lock is
// not held across the move (a rename and a close, slow on some disks), so each move is reserved
// between its check and its record, and a move that may meet a reserved one waits for it:
// - over an existing file: the file it replaces is the file that the other replaces or brings
//   (brought but not yet recorded, it would otherwise pass unseen);
// - to a new name: the other also takes a new name in the same folder, which may be the same
//   name however the file system compares names (or a folder that cannot be told apart).
// Once the other is recorded, the check is made again and sees what a move made after it sees.
bool ExportLedger::blocked(const Move& move) const {
    return std::any_of(moving_.begin(), moving_.end(), [&](const Move& other) {
        if (move.replaced) {
            // A file that the other brings but cannot name yet (see scratch_identity) may be
            // any in its folder.
            return move.replaced == other.replaced || move.replaced == other.written ||
                   (!other.written &&
                    (!move.folder || !other.folder || move.folder == other.folder));
        }
        return !other.replaced && (!move.folder || !other.folder || move.folder == other.folder);
    });
}

bool ExportLedger::written_by_another_export(const Move& move,
                                             const std::filesystem::path& target) const {
    if (!move.replaced) {
        return false;
    }
    const auto found = exports_.find(*move.replaced);
    return found != exports_.end() && found->second != target;
}

void ExportLedger::record(const Move& move, const std::filesystem::path& target, bool durable) {
    if (move.replaced) {
        // Gone: its identity may be given to another file.
        exports_.erase(*move.replaced);
        inputs_.erase(*move.replaced);
    }
    if (move.written) {
        exports_.insert_or_assign(*move.written, target);
        if (durable) {
            // The export is now the only copy of that input.
            inputs_.insert(*move.written);
        }
    }
}

bool ExportLedger::move_into_place(ScratchFile& scratch, const std::filesystem::path& target,
                                   bool durable) {
    Move move{std::nullopt, scratch_identity(scratch), file_identity(target.parent_path())};
    std::list<Move>::iterator reserved;
    {
        const MutexLock lock(mutex_);
        for (move.replaced = file_identity(target); blocked(move);
             move.replaced = file_identity(target)) {
            mutex_.wait(changed_);
        }
        if (written_by_another_export(move, target)) {
            return false;
        }
        reserved = moving_.insert(moving_.end(), move);
    }
    const InFlight in_flight(*this, reserved);
    // An export whose identity could not be told before its move is known by its identity at
    // its target (a FAT volume's changes with the move).
    const auto moved_identity = [&] {
        if (!move.written) {
            move.written = file_identity(target);
        }
    };
    try {
        replace_with_scratch_file(scratch, target, durable);
    } catch (...) {
        if (scratch.moved) {
            // In place though what followed the move failed: known as any other export.
            moved_identity();
            const MutexLock lock(mutex_);
            record(move, target, durable);
        }
        throw;
    }
    moved_identity();
    const MutexLock lock(mutex_);
    record(move, target, durable);
    return true;
}

std::set<FileIdentity> file_identities(const std::vector<std::filesystem::path>& paths) {
    std::set<FileIdentity> identities;
    for (const std::filesystem::path& path : paths) {
        if (const std::optional<FileIdentity> identity = file_identity(path)) {
            identities.insert(*identity);
        }
    }
    return identities;
}

void clear_dead_scratch_files(ExportLedger* ledger, const std::filesystem::path& folder) {
    if (ledger == nullptr) {
        remove_dead_scratch_files(folder);
    } else {
        ledger->clear_dead_scratch_files(folder);
    }
}

bool replaces_input(ExportLedger* ledger, const std::filesystem::path& target,
                    const std::filesystem::path& input) {
    const std::optional<FileIdentity> replaced = file_identity(target);
    if (!replaced) {
        return false;
    }
    return ledger == nullptr ? replaced == file_identity(input) : ledger->is_input(*replaced);
}

bool move_into_place(ExportLedger* ledger, ScratchFile& scratch,
                     const std::filesystem::path& target, bool durable) {
    if (ledger == nullptr) {
        replace_with_scratch_file(scratch, target, durable);
        return true;
    }
    return ledger->move_into_place(scratch, target, durable);
}

}  // namespace veldrith
