// What one run knows of the files it writes, shared by its threads.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "annotated_mutex.h"
#include "platform_files.h"

namespace veldrith {

// The run's inputs, by identity: an export that replaces one of them (a file sorted inside the
// export folder, where the export is its only copy) is flushed to the disk. The exports it has
// written, by identity: a second file whose export turns out to be one of them under another name
// (case-insensitive names, links) is refused rather than written over it. And the folders it has
// cleared of dead runs' scratch files, each once.
class ExportLedger {
  public:
    explicit ExportLedger(std::set<FileIdentity> input_identities = {})
        : inputs_(std::move(input_identities)) {}

    // Whether the file of that identity is one of the run's inputs, or an export written durably
    // over one.
    bool is_input(const FileIdentity& identity) const EXCLUDES(mutex_);

    // Removes the scratch files that dead runs left in `folder`, the first time the run writes
    // there, but for those named in `spare`; a thread that comes to the folder meanwhile waits
    // until it is cleared.
    void clear_dead_scratch_files(const std::filesystem::path& folder) EXCLUDES(mutex_);
    // Scratch files never to be cleared (see remove_dead_scratch_files); set before any thread
    // writes, read only after.
    void spare(std::set<std::filesystem::path> names) { spared_ = std::move(names); }
    // The second names of replaced files that no journal names, found in the folders cleared
    // (see SetSummary::left_aside), in path order.
    std::vector<std::filesystem::path> left_aside() const EXCLUDES(mutex_);

    // Moves the complete scratch file over `target` (see replace_with_scratch_file) and records
    // it, unless the file at `target` came from another export of this run under another name:
    // then nothing is moved and the answer is false.
    bool move_into_place(ScratchFile& scratch, const std::filesystem::path& target, bool durable)
        EXCLUDES(mutex_);

  private:
    // A move the lock is not held across: what it was checked against and brings.
    struct Move {
        std::optional<FileIdentity> replaced;  // the file at the target, when there was one
        std::optional<FileIdentity> written;   // the scratch file moved there
        std::optional<FileIdentity> folder;    // the target's folder
    };
    class InFlight;

    bool blocked(const Move& move) const REQUIRES(mutex_);
    bool written_by_another_export(const Move& move, const std::filesystem::path& target) const
        REQUIRES(mutex_);
    void record(const Move& move, const std::filesystem::path& target, bool durable)
        REQUIRES(mutex_);

    mutable Mutex mutex_;
    std::condition_variable changed_;                   // a move ended, or a folder was cleared
    std::set<FileIdentity> inputs_ GUARDED_BY(mutex_);  // and the exports durably over them
    std::map<FileIdentity, std::filesystem::path> exports_ GUARDED_BY(mutex_);  // each: its target
    std::map<FileIdentity, bool> folders_ GUARDED_BY(mutex_);  // cleared, or (false) being cleared
    std::set<std::filesystem::path> spared_;                   // see spare
    std::list<Move> moving_ GUARDED_BY(mutex_);                // checked, not yet recorded
    std::vector<std::filesystem::path> left_aside_ GUARDED_BY(mutex_);
};

// The identities of the files that `paths` name (those that can be read).
std::set<FileIdentity> file_identities(const std::vector<std::filesystem::path>& paths);

// Each function below takes the run's ledger, or none for a write that stands alone.

// Removes the scratch files that dead runs left in `folder`: once per run with a ledger.
void clear_dead_scratch_files(ExportLedger* ledger, const std::filesystem::path& folder);

// Whether writing `target` replaces one of the run's inputs (without a ledger: `input` itself).
bool replaces_input(ExportLedger* ledger, const std::filesystem::path& target,
                    const std::filesystem::path& input);

// ExportLedger::move_into_place; without a ledger, the move alone.
bool move_into_place(ExportLedger* ledger, ScratchFile& scratch,
                     const std::filesystem::path& target, bool durable);

}  // namespace veldrith
