// The sort run: screen a chosen file, load it, order its entity records by archetype name and
// write the export.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commit_journal.h"
#include "export_file.h"
#include "fault_points.h"
#include "lod_families.h"
#include "map_document.h"
#include "map_reading.h"
#include "platform_files.h"
#include "xml_reader.h"

namespace veldrith {

class ExportLedger;

// Called once when another run holds a folder the run writes into, with that folder.
using FolderWait = std::function<void(const std::filesystem::path& folder)>;

inline constexpr std::size_t DEFAULT_RETAINED_MAPS_BUDGET = std::size_t{512} << 20;

struct SortOptions {
    std::filesystem::path export_dir;  // empty: `export` beside the program
    // How each map is read; a file sorted alone has a core to spare (no other file is read at
    // the same time).
    LoadOptions reading = {.spare_core = true};
    // What the run knows of its inputs and exports, shared by its files (see export_ledger.h);
    // none: the write stands alone.
    ExportLedger* ledger = nullptr;
    // How much of its laid-out maps a set retains from their first reading to their second (the
    // maps past it are read twice).
    std::size_t retained_maps_budget = DEFAULT_RETAINED_MAPS_BUDGET;
    // A file sorted alone: once set, the run stops at its next step (its reading included) and
    // writes nothing. Past the move into place, it is too late: the export stands.
    const std::atomic<bool>* cancel = nullptr;
    // A file sorted alone into a folder another run holds: with this, it is called once and the
    // folder waited for (until `cancel`); without it, the file fails at once as folder_busy.
    FolderWait waiting;
};

enum class SortStatus {
    ok,
    not_xml,           // none of the markers in the first characters
    malformed,         // not well-formed XML
    no_entities,       // the root has no `entities` child
    failed,            // anything else: the file could not be read, the export not written, ...
    duplicate_export,  // in a set: an earlier file of the set writes the same export
    changed,           // edited between its readings, or saved again before its export replaced it
    same_file,         // in a set: the file an earlier entry already names (skipped)
    family_failed,     // in a set: not written, since a map written with it could not be
    // In a set: not written, since its family's exports would go partly over their inputs and
    // partly elsewhere (`related_path`: the other place).
    split_family,
    // Not written, since a journal that an interrupted run left and that could not be completed
    // names it or a map of its LOD family (`related_path`: the journal).
    held_by_journal,
    // The program found itself inconsistent (a std::logic_error): its own fault, not the file's.
    internal_error,
    cancelled,  // stopped by its user (SortOptions::cancel) before its export was written
};

struct SortOutcome {
    SortStatus status = SortStatus::ok;
    std::filesystem::path output_path;  // when ok
    std::size_t count = 0;              // sorted entities, when ok
    std::size_t held = 0;               // entities held in place (LOD links), when ok
    std::size_t relinked = 0;           // parentIndex values rewritten, when ok
    XmlError xml_error;                 // when malformed
    // failed, internal_error: what went wrong, naming the path concerned (in the system's words)
    std::string failure;
    FileProblem file_problem = FileProblem::other;  // failed: what the user can do about it
    // The other file that the status is about: the export another file of the run wrote
    // (duplicate_export), the file an earlier entry names (same_file), the file that changed
    // (changed), the map of the family that could not be written (family_failed), the journal
    // (held_by_journal).
    std::filesystem::path related_path;
    // A file sorted alone: the commits that dead runs left half done in its export folder,
    // completed first.
    JournalRecovery recovered;
};

// A failure of `file_path`'s work as the user is told of it: what went wrong, naming the path
// involved, in the system's words ("out of memory" for memory that ran out); an internal error
// when the program found itself inconsistent.
SortOutcome failed_outcome(const std::exception& failure, const std::filesystem::path& file_path);
SortOutcome failed_outcome(const std::exception_ptr& failure,
                           const std::filesystem::path& file_path);

// Runs one step of a file's work on a worker (reading, planning, writing, checking, copying its
// outcome) and returns its outcome; what the step throws becomes that file's failure, so a fault
// on one file never ends the run. `step` names it for test_fault_point.
template <class Step>
SortOutcome guard_file_step(std::string_view step, const std::filesystem::path& file_path,
                            Step&& run) {
    try {
        test_fault_point(step, file_path);
        return run();
    } catch (...) {
        return failed_outcome(std::current_exception(), file_path);
    }
}

// One sort run, with its failures as data: the file is a set of one, its name resolved as the
// system resolves it (resolved_path). Never throws.
SortOutcome run_sort(const std::filesystem::path& given, const SortOptions& options = {});

// A map read for sorting, not yet written.
struct LoadedMap {
    MapDocument document;
    std::vector<std::uint32_t> ranks;  // of its items, in its sorted order
    MapLinks links;
    // The file as it was just before it was read: an export that replaces it is not moved in
    // once it has been saved again.
    std::optional<FileStamp> as_read;
};

// The two halves of a run, for sets whose maps are planned together. Neither throws: load_map
// answers ok with `loaded` filled, or why not; write_map writes the export as `plan` says.
SortOutcome load_map(const std::filesystem::path& file_path, const SortOptions& options,
                     LoadedMap& loaded);
SortOutcome write_map(const LoadedMap& loaded, const MapPlan& plan,
                      const std::filesystem::path& file_path, const SortOptions& options);
// An outcome that its status and related path say all of (duplicate_export, same_file, changed,
// family_failed).
SortOutcome outcome_naming(SortStatus status, const std::filesystem::path& path);
// write_map's first half: the export is staged (see stage_export) for the caller to commit.
SortOutcome stage_map(const LoadedMap& loaded, const MapPlan& plan,
                      const std::filesystem::path& file_path, const SortOptions& options,
                      StagedExport& staged);
// write_map's second half: the staged export moved into place alone (see commit_exports); the
// outcome of its staging, or why it was not placed. Its scratch file is gone either way.
SortOutcome place_staged(StagedExport& staged, const SortOutcome& outcome,
                         const std::filesystem::path& file_path, ExportLedger* ledger);

struct SortResult {
    std::filesystem::path output_path;
    std::size_t count = 0;
    std::size_t held = 0;
    std::size_t relinked = 0;
};

// How a caller shows a failed run to its user (modal boxes in the window, stderr in the
// command-line tool). Each takes a title and a text; an XML error's text ends with its place.
struct Presenter {
    std::function<void(const std::string&, const std::string&)> show_warning;
    std::function<void(const std::string&, const std::string&)> show_error;
};

// How a failed run is told to its user, in one language.
struct FailureMessage {
    bool warning = false;  // a warning (a file that is not XML) rather than an error
    std::string title;
    std::string text;
    std::string place;   // XML errors: "Line L, column C: reason"
    std::string reason;  // XML errors: the reason alone
    // The message box's text: the text, then the place after a blank line.
    std::string box_text() const { return place.empty() ? text : text + "\n\n" + place; }
};
FailureMessage failure_message(const SortOutcome& outcome, const std::string& language);

// One sort run as the user sees it: failures are shown through `presenter`, in the language
// current when the run starts, and yield nothing.
std::optional<SortResult> sort_xml_by_archetype(const std::filesystem::path& file_path,
                                                const Presenter& presenter,
                                                const SortOptions& options = {});
// The failure of such a run (none for ok or cancelled) shown through `presenter`, in `language`.
void present_failure(const SortOutcome& outcome, const std::string& language,
                     const Presenter& presenter);

}  // namespace veldrith
