#include "export_file.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "archetype_order.h"
#include "commit_journal.h"
#include "export_ledger.h"
#include "map_document.h"
#include "platform_files.h"
#include "texts.h"
#include "windows_names.h"

namespace veldrith {

namespace {

// Gathers the document's many small pieces into large writes.
class FileWriter {
  public:
    FileWriter(File& file, const std::filesystem::path& target) : file_(file), target_(target) {
        staging_.reserve(STAGING_SIZE);
    }

    void write(const char* data, std::size_t size) {
        if (staging_.size() + size > STAGING_SIZE) {
            flush();
        }
        if (size >= STAGING_SIZE) {
            write_all(file_, data, size, target_);
        } else {
            staging_.append(data, size);
        }
    }

    void flush() {
        write_all(file_, staging_.data(), staging_.size(), target_);
        staging_.clear();
    }

  private:
    static constexpr std::size_t STAGING_SIZE = std::size_t{1} << 20;

    File& file_;
    const std::filesystem::path& target_;
    std::string staging_;
};

// The new parentIndex value of each child of `entities`, or NO_INDEX (none at all when no value
// changes).
std::vector<std::uint32_t> child_links(const MapDocument& document,
                                       const std::vector<std::uint32_t>& relink) {
    if (std::all_of(relink.begin(), relink.end(),
                    [](std::uint32_t value) { return value == NO_INDEX; })) {
        return {};
    }
    std::vector<std::uint32_t> links(document.records.size(), NO_INDEX);
    std::size_t item = 0;
    for (std::size_t child = 0; child < links.size() && item < relink.size(); ++child) {
        if (document.records[child].is_item) {
            links[child] = relink[item++];
        }
    }
    return links;
}

void write_document(FileWriter& writer, const MapDocument& document, const EntityOrder& order,
                    const std::vector<std::uint32_t>& relink) {
    const auto write_range = [&](std::size_t begin, std::size_t end) {
        document.bytes.for_each_piece(
            begin, end, [&](const char* data, std::size_t size) { writer.write(data, size); });
    };
    const std::vector<std::uint32_t> links = child_links(document, relink);
    // A child's bytes, its parentIndex value's digits replaced when it has a new one.
    const auto write_child = [&](std::size_t index) {
        const CapturedChild& child = document.children[index];
        const EntityRecord& record = document.records[index];
        if (links.empty() || links[index] == NO_INDEX) {
            write_range(child.begin, child.end);
            return;
        }
        const std::string digits = std::to_string(links[index]);
        write_range(child.begin, record.link_at);
        writer.write(digits.data(), digits.size());
        write_range(record.link_at + record.link_length, child.end);
    };
    if (document.children.empty()) {
        write_range(0, document.bytes.size());
        return;
    }
    // Tails that were white space only take the indentation of their new place: before the
    // next child of `entities`, or before the end tag of `entities` after the last one.
    const std::string between = document.line_break + std::string(2 * ITEM_DEPTH, ' ');
    const std::string after_last = document.line_break + std::string(2 * ENTITIES_DEPTH, ' ');
    write_range(0, document.children.front().begin);
    for (std::size_t i = 0; i < order.children.size(); ++i) {
        const CapturedChild& child = document.children[order.children[i]];
        write_child(order.children[i]);
        if (!child.blank_tail) {
            write_range(child.end, child.tail_end);
        } else {
            const std::string& indentation = i + 1 < order.children.size() ? between : after_last;
            writer.write(indentation.data(), indentation.size());
        }
    }
    write_range(document.children_end, document.bytes.size());
}

}  // namespace

std::filesystem::path get_app_path() {
    return executable_path().parent_path();
}

std::filesystem::path default_export_dir() {
    return get_app_path() / "export";
}

StagedExport stage_export(const MapDocument& document, const EntityOrder& order,
                          const std::vector<std::uint32_t>& relink,
                          const std::filesystem::path& input_path,
                          const std::filesystem::path& export_dir, ExportLedger* ledger) {
    // Never a file that Explorer could neither open nor delete (a set refuses it sooner).
    if (reserved_by_windows(input_path.filename())) {
        throw reserved_name_failure(export_dir / input_path.filename());
    }
    ensure_folder(export_dir);
    clear_dead_scratch_files(ledger, export_dir);
    StagedExport staged;
    staged.target = export_dir / input_path.filename();
    staged.scratch = create_scratch_file(export_dir, staged.target);
    try {
        FileWriter writer(staged.scratch.file, staged.target);
        write_document(writer, document, order, relink);
        writer.flush();
        // Replacing one of the run's inputs replaces its only copy: the data reach the disk
        // before the move, and the move before the run goes on. Other exports keep their input.
        staged.durable = replaces_input(ledger, staged.target, input_path);
        if (staged.durable) {
            flush_to_disk(staged.scratch.file, staged.target);
        }
    } catch (...) {
        discard_scratch_file(staged.scratch);
        throw;
    }
    return staged;
}

void discard_export(StagedExport& staged) noexcept {
    discard_scratch_file(staged.scratch);
}

namespace {

// A free second name beside `target`, for the file it holds while a group is moved in. Named so
// that no clean-up of scratch files ever takes it for one.
std::filesystem::path backup_name(const std::filesystem::path& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path backup = target.parent_path() / new_kept_name();
        if (path_kind(backup) == PathKind::none) {
            return backup;
        }
    }
    throw FileFailure(FileError{FileProblem::other, target, "no free name to keep it aside"});
}

// Gives the file at `target` its second name: a hard link where the file system has them, else
// the file itself moved aside. Whether the target still holds it.
bool make_backup(const std::filesystem::path& target, const std::filesystem::path& backup) {
    if (link_file(target, backup)) {
        return true;
    }
    replace_file(target, backup);
    return false;
}

// Whether the input that `staged` replaces was saved again since it was read: taken just
// before the move, so that an editor's save is never overwritten by an export of what it held.
bool changed_since_read(const StagedExport& staged) {
    return staged.replaces_as_read && file_stamp(staged.target) != staged.replaces_as_read;
}

// One member of a group being moved in, as far as it got.
struct Member {
    JournalEntry entry;
    bool backup_made = false;
    bool linked = false;  // its backup is a second name of the file still at the target
    bool moved = false;   // its export is at the target (whether or not the move is durable yet)
};

// Moves a group's exports in one after the other, under a journal that lets a later run finish
// the commit, forward or back, should this one die in it.
class GroupCommit {
  public:
    GroupCommit(std::vector<StagedExport>& staged, ExportLedger* ledger,
                const std::filesystem::path& journal_folder)
        : staged_(staged), ledger_(ledger), journal_folder_(journal_folder) {}

    CommitResult run() noexcept {
        try {
            prepare();
            journal_ = CommitJournal::begin(
                journal_folder_.empty() ? staged_.front().target.parent_path() : journal_folder_,
                entries());
        } catch (...) {
            result_ = {CommitStatus::failed, 0, std::current_exception()};
            discard_all();
            return result_;
        }
        move_all();
        if (result_.status == CommitStatus::placed) {
            let_backups_go();
        } else {
            put_back();
        }
        return result_;
    }

  private:
    // Every staged export named, and a second name chosen for every file it replaces.
    void prepare() {
        members_.resize(staged_.size());
        for (std::size_t index = 0; index < staged_.size(); ++index) {
            StagedExport& one = staged_[index];
            name_scratch_file(one.scratch, one.target);
            JournalEntry& entry = members_[index].entry;
            entry.staged = one.scratch.path;
            entry.target = one.target;
            entry.staged_identity = scratch_identity(one.scratch).value_or(FileIdentity{});
            if (path_kind(one.target) == PathKind::file) {
                entry.backup = backup_name(one.target);
            }
            // An input replaced in place is recorded as it was read: a save since then is never
            // overwritten, even by a later run completing this commit.
            entry.target_as_read =
                one.replaces_as_read ? one.replaces_as_read : file_stamp(one.target);
        }
    }

    std::vector<JournalEntry> entries() const {
        std::vector<JournalEntry> all;
        for (const Member& member : members_) {
            all.push_back(member.entry);
        }
        return all;
    }

    void move_all() noexcept {
        std::size_t index = 0;
        try {
            for (; index < staged_.size(); ++index) {
                Member& member = members_[index];
                StagedExport& one = staged_[index];
                if (changed_since_read(one)) {
                    result_ = {CommitStatus::changed, index, nullptr};
                    return;
                }
                if (!member.entry.backup.empty()) {
                    member.linked = make_backup(one.target, member.entry.backup);
                    member.backup_made = true;
                }
                if (!move_into_place(ledger_, one.scratch, one.target, one.durable)) {
                    result_ = {CommitStatus::refused, index, nullptr};
                    return;
                }
                // Moved, even should its flush fail: the rollback then puts it back.
                member.moved = true;
                if (one.durable) {
                    flush_folder(one.target.parent_path());
                }
            }
        } catch (...) {
            result_ = {CommitStatus::failed, index, std::current_exception()};
            // A move that was made though what followed it failed (closing or flushing, on
            // Windows).
            Member& member = members_[index];
            member.moved =
                member.moved || staged_[index].scratch.moved ||
                file_identity(member.entry.target) == std::optional(member.entry.staged_identity);
        }
    }

    // Every export in place: the replaced files' second names go, then the journal. Should
    // that fail, the exports stay in place and the journal tells a later run what to remove.
    void let_backups_go() noexcept {
        try {
            // The moves not made durable one by one (exports beside their inputs) reach the disk
            // before the journal goes: a power cut must not leave the family half moved with no
            // journal to complete it.
            std::set<std::filesystem::path> folders;
            for (const StagedExport& one : staged_) {
                if (!one.durable) {
                    folders.insert(one.target.parent_path());
                }
            }
            for (const std::filesystem::path& folder : folders) {
                flush_folder(folder);
            }
            journal_.mark_committed();
            for (const Member& member : members_) {
                if (member.backup_made) {
                    remove_file(member.entry.backup);
                }
            }
            journal_.finish();
        } catch (...) {
        }
    }

    // Back as they were, the last first. What cannot be put back stays named in the journal,
    // for a later run to finish.
    void put_back() noexcept {
        try {
            // Said first: a run killed while putting back must not be completed forward, over
            // the very file that made this one give up.
            journal_.mark_abandoned();
        } catch (...) {
            // The targets as read still keep a later run from going over a file saved since.
        }
        bool complete = true;
        for (std::size_t undo = members_.size(); undo-- > 0;) {
            const Member& member = members_[undo];
            const std::filesystem::path& target = member.entry.target;
            try {
                if (member.backup_made && (member.moved || !member.linked)) {
                    replace_file(member.entry.backup, target);
                } else if (member.backup_made) {
                    remove_file(member.entry.backup);
                } else if (member.moved) {
                    remove_file(target);  // it replaced nothing
                }
            } catch (...) {
                complete = false;
            }
        }
        discard_all();
        if (complete) {
            try {
                journal_.finish();
            } catch (...) {
            }
        }
    }

    void discard_all() noexcept {
        for (StagedExport& one : staged_) {
            discard_export(one);
        }
    }

    std::vector<StagedExport>& staged_;
    ExportLedger* ledger_;
    const std::filesystem::path& journal_folder_;
    std::vector<Member> members_;
    CommitJournal journal_;
    CommitResult result_;
};

}  // namespace

namespace {

// Moves one export alone into place; whether it went (see move_into_place). A failure after the
// move (a flush, on Windows) leaves it in place: telling it unwritten would be false.
bool placed_alone(ExportLedger* ledger, StagedExport& one) {
    try {
        return move_into_place(ledger, one.scratch, one.target, one.durable);
    } catch (const FileFailure&) {
        if (!one.scratch.moved) {
            throw;
        }
        return true;
    }
}

}  // namespace

CommitResult commit_exports(std::vector<StagedExport>& staged, ExportLedger* ledger,
                            const std::filesystem::path& journal_folder) noexcept {
    if (staged.size() > 1) {
        return GroupCommit(staged, ledger, journal_folder).run();
    }
    // One export alone: its move is one step.
    CommitResult result;
    try {
        if (!staged.empty()) {
            StagedExport& one = staged.front();
            if (changed_since_read(one)) {
                result.status = CommitStatus::changed;
            } else if (!placed_alone(ledger, one)) {
                result.status = CommitStatus::refused;
            } else if (one.durable) {
                try {
                    flush_folder(one.target.parent_path());
                } catch (const FileFailure&) {
                    // The export is in place and what it replaced is gone: telling it unwritten
                    // would be false. Nothing is left to put back.
                }
            }
        }
    } catch (...) {
        result = {CommitStatus::failed, 0, std::current_exception()};
    }
    for (StagedExport& one : staged) {
        discard_export(one);
    }
    return result;
}

}  // namespace veldrith
