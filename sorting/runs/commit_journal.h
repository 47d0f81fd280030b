// The journal of a LOD family's commit: several exports moved into place one after the other
// must all land or none, even when the run is killed between two moves. Before the first move,
// the journal names every member's staged file, its target, the second name of the file it
// replaces and that file as the run read it, and reaches the disk; it is removed after the last.
// A later run that finds the journal of a dead run completes the commit: forward when every
// staged file is still there (or already in place) and every target not yet replaced is still
// the file the run read, else back from the second names. A run that gives its commit up says
// so first, and its commit is then only ever completed back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform_files.h"

namespace veldrith {

// One member of a commit.
struct JournalEntry {
    std::filesystem::path staged;  // the complete export, under its scratch name
    std::filesystem::path target;
    std::filesystem::path backup;  // the replaced file's second name; empty: nothing to replace
    // Tells the export at `target` once moved; all zero where the file system could not tell
    // one that lasts the move (FAT): its scratch name, gone, then tells it.
    FileIdentity staged_identity;
    // The file at `target` as the run read it (nothing: no file stood there); a file saved over
    // it since is newer than the export, which then never replaces it.
    std::optional<FileStamp> target_as_read;
    // False for a journal of the first format, which did not record it.
    bool as_read_known = true;
};

// A journal written and held by this run; removed by finish, or left for a later run.
class CommitJournal {
  public:
    CommitJournal() = default;
    // Writes the journal into `folder` and makes it durable (the file, then its name), so that
    // the moves may begin. Throws FileFailure.
    static CommitJournal begin(const std::filesystem::path& folder,
                               const std::vector<JournalEntry>& entries);
    // Says, durably, that every member is in place: a later run then only lets the replaced
    // files' second names go, whatever it finds. Throws FileFailure.
    void mark_committed();
    // Says, durably, that the commit is given up before it was complete: a later run then only
    // puts back, whatever it finds. Throws FileFailure.
    void mark_abandoned();
    // Removes the journal: the commit is complete, forward or back.
    void finish();

  private:
    ScratchFile file_;  // held while this run lives, which tells a live journal from a dead one
    std::filesystem::path path_;
};

// A commit a dead run left half done, completed.
struct CompletedCommit {
    bool forward = false;  // every export put in place; else every replaced file put back
    std::size_t maps = 0;
};

// A file that a journal which could not be completed names as a target.
struct HeldTarget {
    std::filesystem::path target;
    std::optional<FileIdentity> identity;  // when a file stands there
    std::filesystem::path journal;
};

// What became of the journals that dead runs left in a folder.
struct JournalRecovery {
    std::vector<CompletedCommit> completed;
    // Journals that could not be completed: each journal's path and why, then the files it
    // names, one line each. Nothing they name was removed.
    std::vector<std::string> stuck;
    // The file names of their staged exports and second names, which no clean-up of scratch
    // files may remove and no later look for strays may take for one.
    std::set<std::filesystem::path> spared;
    // The targets they name: no run writes them (nor the maps of their families) until the
    // journal is completed, lest it bake in links that the half-done commit broke.
    std::vector<HeldTarget> held;
};

// Completes the journals in `folder` whose runs are gone. Never throws for what the file system
// refuses: such a journal is told in `stuck`.
JournalRecovery complete_dead_journals(const std::filesystem::path& folder);

// The journal that could not be completed and names one of `files` as a target (the same file,
// or the same path where no file stands); empty when none does.
std::filesystem::path holding_journal(const JournalRecovery& recovery,
                                      const std::vector<std::filesystem::path>& files);

}  // namespace veldrith
