// What one run knows of the files it writes, shared by its threads.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform_files.h"

namespace veldrith {

// The run's inputs, by identity: an export that replaces one of them (a file sorted inside the
// export folder, where the export is its only copy) is flushed to the disk. The exports it has
// written, by identity: a second file whose export turns out to be one of them under another name
// (case-insensitive names, links) is refused rather than written over it. And the folders it has
// cleared of dead runs' scratch files, each once.
struct ExportLedger {
    explicit ExportLedger(std::set<FileIdentity> input_identities = {})
        : inputs(std::move(input_identities)) {}

    std::mutex mutex;
    std::set<FileIdentity> inputs;  // and the exports written durably over them since
    std::map<FileIdentity, std::filesystem::path> exports;  // each written file: its target
    std::set<FileIdentity> cleared_folders;
};

// The identities of the files that `paths` name (those that can be read).
std::set<FileIdentity> file_identities(const std::vector<std::filesystem::path>& paths);

// Each function below takes the run's ledger, or none for a write that stands alone.

// Removes the scratch files that dead runs left in `folder`: once per run with a ledger.
void clear_dead_scratch_files(ExportLedger* ledger, const std::filesystem::path& folder);

// Whether writing `target` replaces one of the run's inputs (without a ledger: `input` itself).
bool replaces_input(ExportLedger* ledger, const std::filesystem::path& target,
                    const std::filesystem::path& input);

// Moves the complete scratch file over `target` (see replace_with_scratch_file) and records it,
// unless the file at `target` came from another export of this run: then nothing is moved and
// the answer is false.
bool move_into_place(ExportLedger* ledger, ScratchFile& scratch,
                     const std::filesystem::path& target, bool durable);

}  // namespace veldrith
