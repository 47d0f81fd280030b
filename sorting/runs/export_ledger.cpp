#include "export_ledger.h"

namespace veldrith {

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
        return;
    }
    // Under the lock: no thread of this run writes into the folder before it is cleared.
    const std::lock_guard lock(ledger->mutex);
    const std::optional<FileIdentity> identity = file_identity(folder);
    if (!identity || ledger->cleared_folders.insert(*identity).second) {
        remove_dead_scratch_files(folder);
    }
}

bool replaces_input(ExportLedger* ledger, const std::filesystem::path& target,
                    const std::filesystem::path& input) {
    const std::optional<FileIdentity> replaced = file_identity(target);
    if (!replaced) {
        return false;
    }
    if (ledger == nullptr) {
        return replaced == file_identity(input);
    }
    const std::lock_guard lock(ledger->mutex);
    return ledger->inputs.contains(*replaced);
}

bool move_into_place(ExportLedger* ledger, ScratchFile& scratch,
                     const std::filesystem::path& target, bool durable) {
    if (ledger == nullptr) {
        replace_with_scratch_file(scratch, target, durable);
        return true;
    }
    const std::optional<FileIdentity> written = file_identity(scratch.file);
    // The check and the move are one step for the run's threads: two of them writing one file
    // under two names would otherwise both pass the check.
    const std::lock_guard lock(ledger->mutex);
    const std::optional<FileIdentity> replaced = file_identity(target);
    if (replaced) {
        const auto found = ledger->exports.find(*replaced);
        if (found != ledger->exports.end() && found->second != target) {
            return false;
        }
    }
    replace_with_scratch_file(scratch, target, durable);
    if (replaced) {
        // Gone: its identity may be given to another file.
        ledger->exports.erase(*replaced);
        ledger->inputs.erase(*replaced);
    }
    if (written) {
        ledger->exports.insert_or_assign(*written, target);
        if (durable) {
            // The export is now the only copy of that input.
            ledger->inputs.insert(*written);
        }
    }
    return true;
}

}  // namespace veldrith
