// Where exports go and how they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <vector>

#include "platform_files.h"

namespace veldrith {

struct EntityOrder;
class ExportLedger;
struct MapDocument;

// The program's folder, the one that holds its executable (not the executable's own path).
std::filesystem::path get_app_path();

// `export` inside the program's folder, wherever the input or the working directory lies.
std::filesystem::path default_export_dir();

// An export written in full beside its place, not yet moved there; its scratch file is held
// (and, where the file system allows, nameless) until it is committed or discarded.
struct StagedExport {
    std::filesystem::path target;
    ScratchFile scratch;
    bool durable = false;  // it replaces one of the run's inputs: flushed to the disk
    // The input it replaces, as it was when read: a file saved since is not overwritten.
    std::optional<FileStamp> replaces_as_read;
};

// Writes the document, with the children of `entities` in `order` and each item's parentIndex
// value given in `relink` (by index among the items; NO_INDEX or past its end: as it stands),
// to a scratch file beside its place, `export_dir` under the input's file name. The export
// directory is created when nothing stands at its place, and cleared of the scratch files that
// dead runs left there. When the export replaces one of the run's inputs, its data are flushed
// to the disk. Throws FileFailure (std::filesystem::filesystem_error for the directory).
StagedExport stage_export(const MapDocument& document, const EntityOrder& order,
                          const std::vector<std::uint32_t>& relink,
                          const std::filesystem::path& input_path,
                          const std::filesystem::path& export_dir, ExportLedger* ledger);

enum class CommitStatus {
    placed,   // every export is in place
    refused,  // with the run's ledger: one's target is another export of the run, by another name
    failed,   // one could not be moved
    changed,  // the input one replaces was saved again since it was read
};

// What commit_exports did: when not placed, the export that was not (by index) and, failed, why.
struct CommitResult {
    CommitStatus status = CommitStatus::placed;
    std::size_t at = 0;
    std::exception_ptr failure;  // failed: a FileFailure, or whatever else was thrown
};

// Moves staged exports over their targets together (readers see each old file or its new one,
// never a mix), the moves of those that replace an input made durable. Several are moved under
// a journal in `journal_folder` (empty: the first target's folder; see commit_journal.h), so that a
// run killed between two moves leaves every one old or every one new once a later run has completed
// it. When one cannot be moved, those moved before it are put back as they were (what they replace
// stays reachable under a second name until every one is in place) and every scratch file is
// removed.
CommitResult commit_exports(std::vector<StagedExport>& staged, ExportLedger* ledger,
                            const std::filesystem::path& journal_folder) noexcept;

// Removes a staged export's scratch file.
void discard_export(StagedExport& staged) noexcept;

}  // namespace veldrith
