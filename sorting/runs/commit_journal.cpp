#include "commit_journal.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include "path_text.h"

namespace veldrith {

namespace {

constexpr std::string_view FIRST_LINE = "veldrith commit journal 2\n";
// The first format, without the targets as read: still completed as it was.
constexpr std::string_view FIRST_LINE_1 = "veldrith commit journal 1\n";
constexpr std::string_view LAST_LINE = "end\n";
// Appended once every member is in place: from then on the commit only goes forward.
constexpr std::string_view COMMITTED_LINE = "committed\n";
// Appended before a run puts back a commit it gave up: from then on the commit only goes back.
constexpr std::string_view ABANDONED_LINE = "abandoned\n";
// What stood at a target as read: no file, or a file's stamp.
constexpr std::string_view NO_FILE = " -";
constexpr std::string_view STAMP = " s";

using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;

// A path as its own bytes, whatever the platform's characters: "<length>:<bytes>".
void append_path(std::string& text, const std::filesystem::path& path) {
    const NativeString& native = path.native();
    const std::size_t size = native.size() * sizeof(NativeChar);
    text += std::to_string(size);
    text += ':';
    const std::size_t at = text.size();
    text.resize(at + size);
    std::memcpy(text.data() + at, native.data(), size);
}

void append_number(std::string& text, std::uint64_t value) {
    text += ' ';
    text += std::to_string(value);
}

// Reads what append_path and append_number wrote; nothing once the text does not fit.
class JournalReader {
  public:
    explicit JournalReader(std::string_view text) : text_(text) {}

    bool take(std::string_view expected) {
        if (!text_.starts_with(expected)) {
            return false;
        }
        text_.remove_prefix(expected.size());
        return true;
    }

    std::optional<std::uint64_t> number() {
        take(" ");
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
        if (error != std::errc() || end == text_.data()) {
            return std::nullopt;
        }
        text_.remove_prefix(static_cast<std::size_t>(end - text_.data()));
        return value;
    }

    std::optional<std::filesystem::path> path() {
        const std::optional<std::uint64_t> size = number();
        if (!size || !take(":") || *size > text_.size() || *size % sizeof(NativeChar) != 0) {
            return std::nullopt;
        }
        NativeString native(*size / sizeof(NativeChar), NativeChar());
        std::memcpy(native.data(), text_.data(), *size);
        text_.remove_prefix(*size);
        return std::filesystem::path(native);
    }

    bool at_end() const { return text_.empty(); }
    std::string_view rest() const { return text_; }

  private:
    std::string_view text_;
};

std::string journal_text(const std::vector<JournalEntry>& entries) {
    std::string text(FIRST_LINE);
    text += std::to_string(entries.size());
    text += '\n';
    for (const JournalEntry& entry : entries) {
        append_path(text, entry.staged);
        append_path(text, entry.target);
        append_path(text, entry.backup);
        append_number(text, entry.staged_identity.volume);
        append_number(text, entry.staged_identity.file);
        append_number(text, entry.staged_identity.file_high);
        if (!entry.target_as_read) {
            text += NO_FILE;
        } else {
            const FileStamp& stamp = *entry.target_as_read;
            text += STAMP;
            append_number(text, stamp.identity.volume);
            append_number(text, stamp.identity.file);
            append_number(text, stamp.identity.file_high);
            append_number(text, stamp.size);
            append_number(text, static_cast<std::uint64_t>(stamp.written));
        }
        text += '\n';
    }
    text += LAST_LINE;
    return text;
}

struct ReadJournal {
    std::vector<JournalEntry> entries;
    bool committed = false;  // every member was in place
    bool abandoned = false;  // its run gave it up and began to put back
};

// A target as read, after an entry's other fields; false when the text does not fit.
bool read_as_read(JournalReader& reader, JournalEntry& entry) {
    if (reader.take(NO_FILE)) {
        entry.target_as_read.reset();
        return true;
    }
    if (!reader.take(STAMP)) {
        return false;
    }
    std::uint64_t values[5] = {};
    for (std::uint64_t& value : values) {
        const std::optional<std::uint64_t> read = reader.number();
        if (!read) {
            return false;
        }
        value = *read;
    }
    entry.target_as_read = FileStamp{FileIdentity{values[0], values[1], values[2]}, values[3],
                                     static_cast<std::int64_t>(values[4])};
    return true;
}

// The entries of a complete journal; nothing for one cut short (its writer died before it was
// durable, so no move had begun).
std::optional<ReadJournal> read_entries(std::string_view text) {
    JournalReader reader(text);
    std::optional<std::uint64_t> count;
    const bool first_format = reader.take(FIRST_LINE_1);
    if ((!first_format && !reader.take(FIRST_LINE)) || !(count = reader.number()) ||
        !reader.take("\n")) {
        return std::nullopt;
    }
    std::vector<JournalEntry> entries;
    for (std::uint64_t index = 0; index < *count; ++index) {
        JournalEntry entry;
        std::optional<std::filesystem::path> staged = reader.path();
        std::optional<std::filesystem::path> target = staged ? reader.path() : std::nullopt;
        std::optional<std::filesystem::path> backup = target ? reader.path() : std::nullopt;
        const std::optional<std::uint64_t> volume = backup ? reader.number() : std::nullopt;
        const std::optional<std::uint64_t> file = volume ? reader.number() : std::nullopt;
        const std::optional<std::uint64_t> high = file ? reader.number() : std::nullopt;
        if (!high) {
            return std::nullopt;
        }
        entry.staged = std::move(*staged);
        entry.target = std::move(*target);
        entry.backup = std::move(*backup);
        entry.staged_identity = FileIdentity{*volume, *file, *high};
        entry.as_read_known = !first_format;
        if ((!first_format && !read_as_read(reader, entry)) || !reader.take("\n")) {
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    if (!reader.take(LAST_LINE)) {
        return std::nullopt;
    }
    const bool committed = reader.take(COMMITTED_LINE);
    const bool abandoned = !committed && reader.take(ABANDONED_LINE);
    if (!reader.at_end()) {
        // A mark whose writing was cut short (a full disk, a power cut): "committed" unsaid
        // leaves the moves to be checked one by one; "abandoned" was meant, so back it goes.
        const std::string_view rest = reader.rest();
        if (!committed && !abandoned && COMMITTED_LINE.starts_with(rest)) {
            return ReadJournal{std::move(entries), false, false};
        }
        if (!committed && !abandoned && ABANDONED_LINE.starts_with(rest)) {
            return ReadJournal{std::move(entries), false, true};
        }
        return std::nullopt;
    }
    return ReadJournal{std::move(entries), committed, abandoned};
}

bool identity_is(const std::filesystem::path& path, const FileIdentity& identity) {
    return file_identity(path) == identity;
}

// Whether the member's export stands at its target: by its identity, or, where that could not
// be told (FAT), by its scratch name gone while the target stands and is not the file the run
// read there (a scratch file lost before its move leaves the original in place).
bool export_in_place(const JournalEntry& entry) {
    if (entry.staged_identity == FileIdentity{}) {
        return path_kind(entry.staged) == PathKind::none &&
               path_kind(entry.target) == PathKind::file &&
               !(entry.as_read_known && entry.target_as_read &&
                 file_stamp(entry.target) == entry.target_as_read);
    }
    return identity_is(entry.target, entry.staged_identity);
}

// Whether the member's export still waits under its scratch name.
bool export_staged(const JournalEntry& entry) {
    if (entry.staged_identity == FileIdentity{}) {
        return path_kind(entry.staged) == PathKind::file;
    }
    return identity_is(entry.staged, entry.staged_identity);
}

// Whether two paths name one file, both known.
bool same_known_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::optional<FileIdentity> first = file_identity(a);
    return first && first == file_identity(b);
}

// Whether what stands at each target is what the commit left there (the original, still under
// its second name too, or the export), or nothing: otherwise the journal is out of date (the
// file was written since) and acting on it would undo newer work. A target with no second name
// is never written over going back, nor (its file as read recorded) going forward.
void check_targets(const std::vector<JournalEntry>& entries) {
    for (const JournalEntry& entry : entries) {
        if (path_kind(entry.target) == PathKind::none || export_in_place(entry) ||
            (!entry.backup.empty() && same_known_file(entry.target, entry.backup)) ||
            (!entry.backup.empty() && path_kind(entry.backup) == PathKind::none) ||
            (entry.backup.empty() && entry.as_read_known)) {
            continue;
        }
        throw FileFailure(
            FileError{FileProblem::other, entry.target,
                      "changed since the interrupted run; its journal is out of date"});
    }
}

// Going back writes over, or removes, what stands at each target that is not its original.
// Where the export cannot be told by its identity (FAT), a file there may as well be one saved
// since the run died: the journal is then kept and told rather than undo newer work.
void check_back(const std::vector<JournalEntry>& entries) {
    for (const JournalEntry& entry : entries) {
        if (entry.staged_identity != FileIdentity{} || path_kind(entry.target) == PathKind::none ||
            (!entry.backup.empty() && (path_kind(entry.backup) == PathKind::none ||
                                       same_known_file(entry.target, entry.backup)))) {
            continue;
        }
        throw FileFailure(FileError{
            FileProblem::other, entry.target,
            "cannot be told from a file saved since the interrupted run; its journal is kept"});
    }
}

// Lets the replaced files' second names go.
void remove_backups(const std::vector<JournalEntry>& entries) {
    for (const JournalEntry& entry : entries) {
        if (!entry.backup.empty() && path_kind(entry.backup) != PathKind::none) {
            remove_file(entry.backup);
        }
    }
}

// Moves every staged export that is not in place yet over its target, then lets the replaced
// files go. Throws FileFailure.
void complete_forward(const std::vector<JournalEntry>& entries) {
    std::set<std::filesystem::path> folders;
    for (const JournalEntry& entry : entries) {
        if (!export_in_place(entry)) {
            replace_file(entry.staged, entry.target);
        }
        folders.insert(entry.target.parent_path());
    }
    for (const std::filesystem::path& folder : folders) {
        flush_folder(folder);
    }
    remove_backups(entries);
}

// Puts every replaced file back under its name, removes the exports that replaced nothing, and
// the staged exports left. Throws FileFailure.
void complete_back(const std::vector<JournalEntry>& entries) {
    std::set<std::filesystem::path> folders;
    for (const JournalEntry& entry : entries) {
        folders.insert(entry.target.parent_path());
        if (!entry.backup.empty() && path_kind(entry.backup) != PathKind::none) {
            if (same_known_file(entry.backup, entry.target)) {
                remove_file(entry.backup);  // a second name of the file still in place
            } else {
                replace_file(entry.backup, entry.target);
            }
        } else if (entry.backup.empty() && export_in_place(entry)) {
            remove_file(entry.target);
        }
    }
    for (const JournalEntry& entry : entries) {
        if (export_staged(entry)) {
            remove_file(entry.staged);
        }
    }
    for (const std::filesystem::path& folder : folders) {
        flush_folder(folder);
    }
}

// The file a member's export has not replaced yet, as it stands now: at its target, or, moved
// aside, under its second name; nothing when neither holds one.
std::optional<FileStamp> original_now(const JournalEntry& entry) {
    if (path_kind(entry.target) != PathKind::none) {
        return file_stamp(entry.target);
    }
    if (!entry.backup.empty() && path_kind(entry.backup) != PathKind::none) {
        return file_stamp(entry.backup);
    }
    return std::nullopt;
}

// Whether every member's export is either in place already, or staged still over the very file
// the run read (a file saved there since is newer than the export and must stay).
bool can_go_forward(const std::vector<JournalEntry>& entries) {
    for (const JournalEntry& entry : entries) {
        if (export_in_place(entry)) {
            continue;
        }
        if (!export_staged(entry) ||
            (entry.as_read_known && original_now(entry) != entry.target_as_read)) {
            return false;
        }
    }
    return true;
}

std::string stuck_text(const std::filesystem::path& journal,
                       const std::vector<JournalEntry>& entries, const std::string& why) {
    std::string text = path_text(journal) + ": " + why;
    for (const JournalEntry& entry : entries) {
        text += "\n  " + path_text(entry.target) + " <- " + path_text(entry.staged);
        if (!entry.backup.empty()) {
            text += " (" + path_text(entry.backup) + ")";
        }
    }
    return text;
}

}  // namespace

CommitJournal CommitJournal::begin(const std::filesystem::path& folder,
                                   const std::vector<JournalEntry>& entries) {
    CommitJournal journal;
    journal.file_ = create_scratch_file(folder, folder);
    try {
        const std::string text = journal_text(entries);
        write_all(journal.file_.file, text.data(), text.size(), folder);
        flush_to_disk(journal.file_.file, folder);
        name_scratch_file(journal.file_, folder);
        for (int attempt = 0; attempt < 100 && journal.path_.empty(); ++attempt) {
            const std::filesystem::path path = folder / new_journal_name();
            if (path_kind(path) == PathKind::none) {
                replace_file(journal.file_.path, path);
                journal.file_.path.clear();
                journal.path_ = path;
            }
        }
        if (journal.path_.empty()) {
            throw FileFailure(FileError{FileProblem::other, folder, "no free journal name"});
        }
        flush_folder(folder);
    } catch (...) {
        discard_scratch_file(journal.file_);
        throw;
    }
    return journal;
}

void CommitJournal::mark_committed() {
    write_all(file_.file, COMMITTED_LINE.data(), COMMITTED_LINE.size(), path_);
    flush_to_disk(file_.file, path_);
}

void CommitJournal::mark_abandoned() {
    write_all(file_.file, ABANDONED_LINE.data(), ABANDONED_LINE.size(), path_);
    flush_to_disk(file_.file, path_);
}

void CommitJournal::finish() {
    if (path_.empty()) {
        return;
    }
    remove_file(path_);
    const std::filesystem::path folder = path_.parent_path();
    path_.clear();
    file_.file = File();
    flush_folder(folder);
}

JournalRecovery complete_dead_journals(const std::filesystem::path& folder) {
    JournalRecovery recovery;
    std::vector<FolderEntry> listed;
    try {
        listed = list_folder(folder);
    } catch (const FileFailure&) {
        return recovery;  // no folder, no journal
    }
    for (const FolderEntry& listed_entry : listed) {
        if (listed_entry.kind != EntryKind::file || !is_journal_name(listed_entry.name)) {
            continue;
        }
        const std::filesystem::path journal = folder / listed_entry.name;
        std::vector<JournalEntry> entries;
        try {
            File file = open_if_unheld(journal);
            if (!file.is_open()) {
                continue;  // its run is still at work
            }
            std::string text(std::size_t{1} << 16, '\0');
            std::size_t size = 0;
            for (std::size_t read = 1; read != 0; size += read) {
                if (size == text.size()) {
                    text.resize(text.size() * 2);
                }
                read = read_some(file, text.data() + size, text.size() - size, journal);
            }
            text.resize(size);
            std::optional<ReadJournal> read = read_entries(text);
            if (!read) {
                // A journal is whole before it has its name: one that cannot be read was
                // damaged, or written by another version; what it names is unknown, so it stays.
                throw FileFailure(
                    FileError{FileProblem::other, journal, "a journal this version cannot read"});
            }
            entries = std::move(read->entries);
            if (!read->committed) {
                check_targets(entries);
            }
            const bool forward = read->committed || (!read->abandoned && can_go_forward(entries));
            if (read->committed) {
                remove_backups(entries);  // every export went in: what stands there now is newer
            } else if (forward) {
                complete_forward(entries);
            } else {
                check_back(entries);
                complete_back(entries);
            }
            file = File();
            remove_file(journal);
            flush_folder(folder);
            recovery.completed.push_back({forward, entries.size()});
        } catch (const FileFailure& failure) {
            recovery.stuck.push_back(stuck_text(journal, entries, failure.what()));
            for (const JournalEntry& entry : entries) {
                recovery.held.push_back({entry.target, file_identity(entry.target), journal});
                recovery.spared.insert(entry.staged.filename());
                if (!entry.backup.empty()) {
                    recovery.spared.insert(entry.backup.filename());
                }
            }
        }
    }
    return recovery;
}

namespace {

// A path as a run names it from here, whatever form it was given in.
std::filesystem::path full_path(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return (error ? path : full).lexically_normal();
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::filesystem::path first = full_path(a);
    const std::filesystem::path second = full_path(b);
    return !file_path_less(first, second) && !file_path_less(second, first);
}

}  // namespace

std::filesystem::path holding_journal(const JournalRecovery& recovery,
                                      const std::vector<std::filesystem::path>& files) {
    if (recovery.held.empty()) {
        return {};
    }
    for (const std::filesystem::path& file : files) {
        const std::optional<FileIdentity> identity = file_identity(file);
        for (const HeldTarget& held : recovery.held) {
            if ((identity && identity == held.identity) ||
                (!identity && same_path(file, held.target))) {
                return held.journal;
            }
        }
    }
    return {};
}

}  // namespace veldrith
