// The journal of a family's commit: a run killed anywhere in the commit leaves every member old
// or every member new once the next run has completed it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commit_journal.h"
#include "map_set.h"
#include "path_text.h"
#include "platform_files.h"
#include "recovery_text.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

// Where a killed commit stopped, member by member.
enum class Member {
    staged,       // its export written, its original untouched
    backup_made,  // the original has its second name too
    moved,        // the export in place, the original under its second name only
    backup_gone,  // moved, and the second name removed
    staged_lost,  // its staged export is gone and it was never moved
};

// How an editor saved a member's target after the run was killed.
enum class Save {
    none,
    rewritten,  // the file itself written again
    replaced,   // a new file moved over it
};

struct KilledCommit {
    const char* name;
    std::vector<Member> members;
    bool had_original = true;  // each target had a file to replace
    bool expect_new;           // completed forward (else back)
    Save save = Save::none;    // of the last member's target
    bool abandoned = false;    // the run gave the commit up before it was killed
};

class CommitJournalTest : public ScratchDir, public ::testing::WithParamInterface<KilledCommit> {};

std::string old_bytes(std::size_t index) {
    return "old " + std::to_string(index);
}
std::string new_bytes(std::size_t index) {
    return "new " + std::to_string(index);
}

// Kills a commit in `folder` as `row` says, then completes it.
void complete_killed_commit(const KilledCommit& row, const std::filesystem::path& folder,
                            bool identities_known) {
    std::filesystem::create_directories(folder);
    std::vector<JournalEntry> entries;
    for (std::size_t index = 0; index < row.members.size(); ++index) {
        JournalEntry entry;
        entry.target = folder / ("map" + std::to_string(index) + ".ymap.xml");
        entry.staged = folder / new_scratch_name();
        if (row.had_original) {
            write_bytes(entry.target, old_bytes(index));
            entry.backup = folder / new_kept_name();
        }
        write_bytes(entry.staged, new_bytes(index));
        // Where identities do not last a rename (FAT), none is recorded.
        entry.staged_identity = identities_known ? *file_identity(entry.staged) : FileIdentity{};
        entry.target_as_read = file_stamp(entry.target);
        entries.push_back(entry);
    }
    {
        // Written, then given up without being finished, as by a run killed in its moves.
        CommitJournal journal = CommitJournal::begin(folder, entries);
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const JournalEntry& entry = entries[index];
            const Member member = row.members[index];
            if (member == Member::staged_lost) {
                std::filesystem::remove(entry.staged);
                continue;
            }
            if (member == Member::staged) {
                continue;
            }
            if (row.had_original) {
                std::filesystem::create_hard_link(entry.target, entry.backup);
            }
            if (member == Member::backup_made) {
                continue;
            }
            replace_file(entry.staged, entry.target);
            if (member == Member::backup_gone && row.had_original) {
                std::filesystem::remove(entry.backup);
            }
        }
        if (row.abandoned) {
            journal.mark_abandoned();
        }
    }
    const std::filesystem::path& saved = entries.back().target;
    if (row.save == Save::rewritten) {
        write_bytes(saved, "saved by an editor");
    } else if (row.save == Save::replaced) {
        write_bytes(folder / "saving", "saved by an editor");
        replace_file(folder / "saving", saved);
    }
    // Going back over a member already moved, or over a file where none stood, with nothing to
    // tell the export from a save made since: the journal is kept and told, every file as it is.
    bool ambiguous = false;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Member member = row.members[index];
        ambiguous = ambiguous ||
                    (!identities_known && !row.expect_new &&
                     (member == Member::moved || (!row.had_original && row.save != Save::none &&
                                                  entries[index].target == saved)));
    }
    std::vector<std::string> before;
    for (const std::string& name : files_in(folder)) {
        before.push_back(name + ": " + read_bytes(folder / name));
    }
    const JournalRecovery recovery = complete_dead_journals(folder);
    if (ambiguous) {
        EXPECT_EQ(recovery.stuck.size(), 1u);
        EXPECT_TRUE(recovery.completed.empty());
        std::vector<std::string> after;
        for (const std::string& name : files_in(folder)) {
            after.push_back(name + ": " + read_bytes(folder / name));
        }
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_TRUE(recovery.stuck.empty()) << recovery.stuck.front();
    ASSERT_EQ(recovery.completed.size(), 1u);
    EXPECT_EQ(recovery.completed.front().forward, row.expect_new);
    EXPECT_EQ(recovery.completed.front().maps, entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const std::filesystem::path& target = entries[index].target;
        if (row.save != Save::none && target == saved) {
            EXPECT_EQ(read_bytes(target), "saved by an editor")
                << "the save after the run was lost";
        } else if (row.expect_new) {
            EXPECT_EQ(read_bytes(target), new_bytes(index)) << target;
        } else if (row.had_original) {
            EXPECT_EQ(read_bytes(target), old_bytes(index)) << target;
        } else {
            EXPECT_FALSE(std::filesystem::exists(target)) << target;
        }
    }
    // Only the maps stay: no staged export, second name or journal.
    const std::size_t maps = row.had_original || row.expect_new ? entries.size()
                             : row.save != Save::none           ? 1u
                                                                : 0u;
    EXPECT_EQ(files_in(folder).size(), maps);
}

TEST_P(CommitJournalTest, ADeadRunsCommitIsCompletedWhole) {
    for (const bool identities_known : {true, false}) {
        SCOPED_TRACE(identities_known ? "identities known" : "identities unknown");
        complete_killed_commit(GetParam(), dir / (identities_known ? "known" : "unknown"),
                               identities_known);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommitJournalTest,
    ::testing::Values(
        KilledCommit{"BeforeAnyMove", {Member::staged, Member::staged, Member::staged}, true, true},
        KilledCommit{"AfterASecondName", {Member::backup_made, Member::staged}, true, true},
        KilledCommit{"BetweenTwoMoves", {Member::moved, Member::moved, Member::staged}, true, true},
        KilledCommit{"AfterTheLastMove", {Member::moved, Member::moved}, true, true},
        KilledCommit{"WhileLettingGo", {Member::backup_gone, Member::moved}, true, true},
        KilledCommit{"AStagedExportLost", {Member::moved, Member::staged_lost}, true, false},
        KilledCommit{"AStagedExportLostBeforeAnyMove",
                     {Member::staged_lost, Member::backup_made},
                     true,
                     false},
        KilledCommit{"NewFilesForward", {Member::moved, Member::staged}, false, true},
        KilledCommit{"NewFilesBack", {Member::moved, Member::staged_lost}, false, false},
        // A target the run had not reached yet, saved once it was killed: the save is newer than
        // the export, which must not go over it, so the whole commit goes back.
        KilledCommit{
            "SavedBeforeItsMove", {Member::moved, Member::staged}, true, false, Save::rewritten},
        KilledCommit{"SavedByReplacingBeforeItsMove",
                     {Member::moved, Member::staged},
                     true,
                     false,
                     Save::replaced},
        KilledCommit{"SavedAfterItsSecondName",
                     {Member::moved, Member::backup_made},
                     true,
                     false,
                     Save::rewritten},
        KilledCommit{
            "SavedWhereNoneStood", {Member::moved, Member::staged}, false, false, Save::replaced},
        // Given up (a target changed, a move refused) and killed while putting back: back only,
        // though every staged export is still there.
        KilledCommit{"GivenUpBetweenTwoMoves",
                     {Member::moved, Member::staged},
                     true,
                     false,
                     Save::none,
                     true},
        KilledCommit{"GivenUpAfterTheLastMove",
                     {Member::moved, Member::moved},
                     true,
                     false,
                     Save::none,
                     true}),
    [](const auto& row) { return std::string(row.param.name); });

class CommitJournalFiles : public ScratchDir {};

// A map "a.ymap.xml" holding "old" in `folder`, and its staged export "new", as a journal names
// them before the move.
JournalEntry one_staged_map(const std::filesystem::path& folder) {
    write_bytes(folder / "a.ymap.xml", "old");
    write_bytes(folder / "staged.tmp", "new");
    return JournalEntry{folder / "staged.tmp",
                        folder / "a.ymap.xml",
                        {},
                        *file_identity(folder / "staged.tmp"),
                        file_stamp(folder / "a.ymap.xml"),
                        true};
}

TEST_F(CommitJournalFiles, ALiveRunsJournalIsLeftAlone) {
    const JournalEntry entry = one_staged_map(dir);
    CommitJournal journal = CommitJournal::begin(dir, {entry});
    const JournalRecovery recovery = complete_dead_journals(dir);
    EXPECT_TRUE(recovery.completed.empty());
    EXPECT_EQ(read_bytes(dir / "a.ymap.xml"), "old");
    journal.finish();
    EXPECT_EQ(files_in(dir).size(), 2u);  // the map and the staged file: the journal went
}

// A journal has its name only once it is whole: one that cannot be read (damaged, or of another
// version) stays, told as stuck, with nothing moved. A mark whose writing was cut short is read
// as what it began to say: "abandoned" goes back, "committed" unsaid checks the moves.
TEST_F(CommitJournalFiles, DamagedJournalsStayAndTornMarksAreRead) {
    struct Row {
        const char* name;
        std::string tail;  // what replaces the journal's last three bytes ("end\n" ends it)
        bool stuck;
        const char* map_after;
    };
    for (const Row& row :
         {Row{"damaged", "", true, "old"}, Row{"torn_abandoned", "nd\naband", false, "old"},
          Row{"torn_committed", "nd\ncomm", false, "new"}}) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(dir / row.name);
        const std::filesystem::path here = dir / row.name;
        std::filesystem::create_directories(here);
        const JournalEntry entry = one_staged_map(here);
        { CommitJournal journal = CommitJournal::begin(here, {entry}); }
        std::filesystem::path written;
        for (const auto& found : std::filesystem::directory_iterator(here)) {
            if (is_journal_name(found.path().filename())) {
                written = found.path();
            }
        }
        ASSERT_FALSE(written.empty());
        const std::string whole = read_bytes(written);
        write_bytes(written, whole.substr(0, whole.size() - 3) + row.tail);
        const JournalRecovery recovery = complete_dead_journals(here);
        EXPECT_EQ(recovery.stuck.size(), row.stuck ? 1u : 0u);
        EXPECT_EQ(recovery.completed.size(), row.stuck ? 0u : 1u);
        EXPECT_EQ(std::filesystem::exists(written), row.stuck);
        EXPECT_EQ(read_bytes(here / "a.ymap.xml"), row.map_after);
    }
}

TEST_F(CommitJournalFiles, AJournalThatCannotBeCompletedIsToldAndKept) {
    std::filesystem::create_directory(dir / "maps");
    write_bytes(dir / "staged.tmp", "new");
    const JournalEntry entry{dir / "staged.tmp",
                             dir / "maps" / "a.ymap.xml",
                             {},
                             *file_identity(dir / "staged.tmp"),
                             std::nullopt,
                             true};
    { CommitJournal journal = CommitJournal::begin(dir, {entry}); }
    std::filesystem::remove_all(dir / "maps");  // the target's folder went meanwhile
    const JournalRecovery recovery = complete_dead_journals(dir);
    ASSERT_EQ(recovery.stuck.size(), 1u);
    EXPECT_NE(recovery.stuck.front().find("a.ymap.xml"), std::string::npos);
    EXPECT_EQ(read_bytes(dir / "staged.tmp"), "new");  // nothing it names was removed
    EXPECT_EQ(files_in(dir).size(), 2u);               // the journal stays, for a later run
}

// What a journal that cannot be completed names outlives the later runs' clean-up of scratch
// files, however many: its staged export may be the only copy of the family's new order.
TEST_F(CommitJournalFiles, WhatAStuckJournalNamesOutlivesLaterRuns) {
    std::filesystem::create_directory(dir / "maps");
    const std::filesystem::path staged = dir / new_scratch_name();
    write_bytes(staged, "new");
    const JournalEntry entry{
        staged, dir / "maps" / "a.ymap.xml", {}, *file_identity(staged), std::nullopt, true};
    { CommitJournal journal = CommitJournal::begin(dir, {entry}); }
    std::filesystem::remove_all(dir / "maps");
    std::filesystem::create_directory(dir / "in");
    write_bytes(dir / "in" / "b.ymap.xml",
                "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
                "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>");
    for (int run = 0; run < 2; ++run) {
        const SetSummary summary = run_map_set(gather_map_set({dir / "in" / "b.ymap.xml"}, dir), {},
                                               1, [](const SetEntry&, const SortOutcome&) {});
        EXPECT_EQ(summary.sorted, 1u);
        EXPECT_EQ(summary.recovered.stuck.size(), 1u);
        EXPECT_EQ(read_bytes(staged), "new");
    }
}

// A second name that no journal names was left by a run of an earlier version killed while
// moving a family in: it may be the only copy of a map's former order, so each run tells it and
// none removes it.
TEST_F(CommitJournalFiles, KeptFilesNoJournalNamesAreToldAndKept) {
    std::filesystem::create_directories(dir / "out");
    const std::filesystem::path kept = dir / "out" / ".veldrith-7.kept";
    write_bytes(kept, "before");
    write_bytes(dir / "b.ymap.xml",
                "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
                "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>");
    for (int run = 0; run < 2; ++run) {
        const SetSummary summary = run_map_set(gather_map_set({dir / "b.ymap.xml"}, dir / "out"),
                                               {}, 1, [](const SetEntry&, const SortOutcome&) {});
        EXPECT_EQ(summary.sorted, 1u);
        EXPECT_EQ(summary.left_aside, std::vector<std::filesystem::path>{kept});
        const std::string told = recovery_text("en", summary.recovered, summary.left_aside);
        EXPECT_NE(told.find("left 1 map set aside"), std::string::npos) << told;
        EXPECT_NE(told.find(path_text(kept)), std::string::npos) << told;
        EXPECT_EQ(read_bytes(kept), "before");
    }
}

// A path as a journal writes it: "<length>:<bytes>", the bytes the platform's own characters.
std::string journal_path(const std::filesystem::path& path) {
    const auto& native = path.native();
    const std::size_t size = native.size() * sizeof(native[0]);
    std::string bytes(size, '\0');
    std::memcpy(bytes.data(), native.data(), size);
    return std::to_string(size) + ":" + bytes;
}

// A journal of the first format, which did not record its targets as read, left by a run of an
// earlier version: completed as that version completed it.
TEST_F(CommitJournalFiles, AJournalOfTheFirstFormatIsStillCompleted) {
    const std::filesystem::path target = dir / "a.ymap.xml";
    const std::filesystem::path staged = dir / new_scratch_name();
    const std::filesystem::path kept = dir / new_kept_name();
    write_bytes(target, "old");
    write_bytes(staged, "new");
    const FileIdentity identity = *file_identity(staged);
    write_bytes(dir / new_journal_name(), "veldrith commit journal 1\n1\n" + journal_path(staged) +
                                              journal_path(target) + journal_path(kept) + " " +
                                              std::to_string(identity.volume) + " " +
                                              std::to_string(identity.file) + " " +
                                              std::to_string(identity.file_high) + "\nend\n");
    const JournalRecovery recovery = complete_dead_journals(dir);
    ASSERT_EQ(recovery.completed.size(), 1u) << (recovery.stuck.empty() ? "" : recovery.stuck[0]);
    EXPECT_TRUE(recovery.completed.front().forward);
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"a.ymap.xml"});
}

// Two maps, each moved in over its original, which stays under its second name.
struct MovedPair {
    std::vector<JournalEntry> entries;
};

MovedPair moved_pair(const std::filesystem::path& dir) {
    MovedPair pair;
    for (const char* name : {"a", "b"}) {
        JournalEntry entry;
        entry.target = dir / (std::string(name) + ".ymap.xml");
        entry.staged = dir / new_scratch_name();
        entry.backup = dir / new_kept_name();
        write_bytes(entry.target, std::string("old ") + name);
        write_bytes(entry.staged, std::string("new ") + name);
        entry.staged_identity = *file_identity(entry.staged);
        entry.target_as_read = file_stamp(entry.target);
        pair.entries.push_back(entry);
    }
    return pair;
}

void move_in(const JournalEntry& entry) {
    std::filesystem::create_hard_link(entry.target, entry.backup);
    replace_file(entry.staged, entry.target);
}

// Once every member was in place, a later edit of one of them is the user's: only the second
// names go.
TEST_F(CommitJournalFiles, ACommittedJournalOnlyLetsTheSecondNamesGo) {
    const MovedPair pair = moved_pair(dir);
    {
        CommitJournal journal = CommitJournal::begin(dir, pair.entries);
        move_in(pair.entries[0]);
        move_in(pair.entries[1]);
        journal.mark_committed();
    }
    write_bytes(dir / "edited", "edited a");
    replace_file(dir / "edited", pair.entries[0].target);  // saved by an editor
    const JournalRecovery recovery = complete_dead_journals(dir);
    ASSERT_EQ(recovery.completed.size(), 1u) << (recovery.stuck.empty() ? "" : recovery.stuck[0]);
    EXPECT_TRUE(recovery.completed.front().forward);
    EXPECT_EQ(read_bytes(pair.entries[0].target), "edited a");
    EXPECT_EQ(read_bytes(pair.entries[1].target), "new b");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.ymap.xml", "b.ymap.xml"}));
}

// Before every member was in place, a target written since makes the journal out of date: it is
// told, and nothing is undone over the newer file.
TEST_F(CommitJournalFiles, AJournalOverAChangedTargetIsToldAndKept) {
    const MovedPair pair = moved_pair(dir);
    {
        CommitJournal journal = CommitJournal::begin(dir, pair.entries);
        move_in(pair.entries[0]);
        std::filesystem::remove(pair.entries[1].staged);  // cannot go forward
    }
    write_bytes(dir / "edited", "edited a");
    replace_file(dir / "edited", pair.entries[0].target);
    const JournalRecovery recovery = complete_dead_journals(dir);
    EXPECT_TRUE(recovery.completed.empty());
    ASSERT_EQ(recovery.stuck.size(), 1u);
    EXPECT_EQ(read_bytes(pair.entries[0].target), "edited a");
    EXPECT_EQ(read_bytes(pair.entries[0].backup), "old a");  // kept, not deleted
}

const char* const UNRELATED_MAP =
    "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
    "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>";

// A file sorted alone into a folder where a dead run left a family half moved completes that
// commit first, as a set does: its clean-up of scratch files does not take the family's staged
// exports for a dead run's.
TEST_F(CommitJournalFiles, AFileSortedAloneCompletesTheFoldersDeadJournalsFirst) {
    std::filesystem::create_directories(dir / "out");
    const MovedPair pair = moved_pair(dir / "out");
    {
        CommitJournal journal = CommitJournal::begin(dir / "out", pair.entries);
        move_in(pair.entries[0]);
    }
    write_bytes(dir / "c.ymap.xml", UNRELATED_MAP);
    SortOptions options;
    options.export_dir = dir / "out";
    const SortOutcome outcome = run_sort(dir / "c.ymap.xml", options);
    ASSERT_EQ(outcome.status, SortStatus::ok) << outcome.failure;
    ASSERT_EQ(outcome.recovered.completed.size(), 1u);
    EXPECT_TRUE(outcome.recovered.completed.front().forward);
    EXPECT_EQ(read_bytes(pair.entries[0].target), "new a");
    EXPECT_EQ(read_bytes(pair.entries[1].target), "new b");
    EXPECT_EQ(files_in(dir / "out"),
              (std::vector<std::string>{"a.ymap.xml", "b.ymap.xml", "c.ymap.xml"}));
}

// Nor does it remove what a journal that cannot be completed names.
TEST_F(CommitJournalFiles, AFileSortedAloneSparesWhatAStuckJournalNames) {
    std::filesystem::create_directories(dir / "out");
    const MovedPair pair = moved_pair(dir / "out");
    {
        CommitJournal journal = CommitJournal::begin(dir / "out", pair.entries);
        move_in(pair.entries[0]);
    }
    write_bytes(dir / "edited", "edited a");
    replace_file(dir / "edited", pair.entries[0].target);
    write_bytes(dir / "c.ymap.xml", UNRELATED_MAP);
    SortOptions options;
    options.export_dir = dir / "out";
    for (int run = 0; run < 2; ++run) {
        const SortOutcome outcome = run_sort(dir / "c.ymap.xml", options);
        ASSERT_EQ(outcome.status, SortStatus::ok) << outcome.failure;
        EXPECT_EQ(outcome.recovered.stuck.size(), 1u);
        EXPECT_EQ(read_bytes(pair.entries[1].staged), "new b");
        EXPECT_EQ(read_bytes(pair.entries[0].backup), "old a");
    }
}

}  // namespace
}  // namespace veldrith::test
