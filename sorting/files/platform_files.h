// The file services that differ between Windows and POSIX systems. On Windows they are plain
// Win32 calls on wide, long-path-capable names: the C runtime that mingw-w64 programs use
// (msvcrt.dll) knows neither exclusive creation nor long paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace veldrith {

// What went wrong with a file, as far as the user can act on it.
enum class FileProblem {
    access_denied,
    // access denied under the folder where Windows installs programs (Program Files), which
    // only administrators may write to
    access_denied_in_programs,
    in_use,  // open or locked in another program
    disk_full,
    not_found,
    name_too_long,
    read_only,          // the medium is write-protected or mounted read-only
    folder_in_the_way,  // a folder stands where a file should go
    file_in_the_way,    // a file stands where a folder should be
    out_of_memory,
    folder_busy,    // another Veldrith run is writing into the folder
    not_regular,    // a pipe, a socket or a device, given where a map file was expected
    reserved_name,  // an export would bear a name Windows keeps for itself (windows_names.h)
    other,
};

// One failed file operation: the problem, the path concerned and the system's own words in
// UTF-8, whatever the language of the system.
struct FileError {
    FileProblem problem = FileProblem::other;
    std::filesystem::path path;
    std::string system_text;
};

// What the file services throw: the system's error code (errno or GetLastError, in
// std::system_category()) with the error as the user is told of it.
class FileFailure : public std::system_error {
  public:
    FileFailure(FileError error, std::error_code code);
    // A failure no system call reported: every name tried was taken (std::errc::file_exists).
    explicit FileFailure(FileError error);
    const char* what() const noexcept override { return summary_.c_str(); }
    const FileError& error() const noexcept { return error_; }

  private:
    FileError error_;
    std::string summary_;  // "path: system text"
};

// An open file; closed when it goes out of scope (use close_file to see a failed close).
class File {
  public:
    File() = default;
    explicit File(std::intptr_t native) : native_(native) {}
    File(File&& other) noexcept : native_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return native_ != CLOSED; }
    std::intptr_t native() const { return native_; }
    std::intptr_t release() noexcept;

    static constexpr std::intptr_t CLOSED = -1;

  private:
    std::intptr_t native_ = CLOSED;
};

// Opens an existing file for reading.
File open_for_reading(const std::filesystem::path& path);

// Reads up to `size` bytes; 0 only at the end of the file.
std::size_t read_some(File& file, char* data, std::size_t size, const std::filesystem::path& path);

// Reads until `size` bytes are in or the file ends; how many were read.
std::size_t read_up_to(File& file, char* data, std::size_t size, const std::filesystem::path& path);

// Moves a file opened for reading to `offset` bytes from its start.
void read_from(File& file, std::uint64_t offset, const std::filesystem::path& path);

void write_all(File& file, const char* data, std::size_t size, const std::filesystem::path& path);

// Closes the file, reporting a failure (a delayed write error) as `path`'s.
void close_file(File& file, const std::filesystem::path& path);

// Creates the folder and its missing parents when nothing stands at `path`.
void ensure_folder(const std::filesystem::path& path);

// Moves `from` over `to` in one step: readers see the old file or the new one, never a mix.
// Failures are reported as `to`'s.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file at `existing` a second name, `name` (a hard link); false when the file system
// has no such links or the link cannot be made.
bool link_file(const std::filesystem::path& existing, const std::filesystem::path& name) noexcept;

// Removes a file, if it can; for cleaning up after a failure.
void remove_file_quietly(const std::filesystem::path& path) noexcept;

// Removes a file; a file already gone is no failure. Throws FileFailure.
void remove_file(const std::filesystem::path& path);

// What tells one file from another, whatever path reaches it: the device and inode on POSIX
// systems, the volume serial number and file identifier on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t file_high = 0;  // the upper half of a 128-bit file identifier (ReFS)

    auto operator<=>(const FileIdentity&) const = default;
};

// An export being written beside its target. It is held for as long as it is open (POSIX: a
// `flock` lock; Windows: opened without read or write sharing), so that a run which can take one
// knows its writer is gone. Where the file system allows it (Linux), it has no name until it is
// complete, and a killed run leaves nothing at all.
struct ScratchFile {
    File file;
    std::filesystem::path folder;
    std::filesystem::path path;                   // empty while it has no name
    bool parked = false;                          // named and closed (park_scratch_file)
    std::optional<FileIdentity> parked_identity;  // when parked, if the system could tell it
    bool moved = false;  // moved over its target, whatever failed after (see below)
};

// Whether a file name is a scratch file's: ".veldrith-<number>.tmp", short whatever the target's
// name (a long name plus a suffix could pass the limit).
bool is_scratch_name(const std::filesystem::path& file_name);
// A new scratch file name, random.
std::filesystem::path new_scratch_name();

// Refuses `path` as not a regular file (see FileProblem::not_regular).
[[noreturn]] void throw_not_regular(const std::filesystem::path& path);
// The refusal of `path`, an export or a folder for one, whose name Windows keeps for itself (see
// FileProblem::reserved_name).
FileFailure reserved_name_failure(const std::filesystem::path& path);

// What a path that the user gave stands for, resolved once as the system resolves such a name, so
// that the file read and its export's name agree: on Windows as Win32 resolves it (the dots and
// spaces that end a name dropped, "." and ".." applied). Messages name it as given wherever that
// reaches the same file under the same name; a name that Win32 changes is replaced, kept
// relative when it lies under the current folder. A \\?\ or \\.\ name stays as it is, and so
// does one that Windows cannot resolve (its reading will say why). POSIX systems take every name
// literally: the path as given.
std::filesystem::path resolved_path(const std::filesystem::path& given);

// Whether a file name is that of a replaced file's second name, kept while a LOD family is moved
// in: ".veldrith-<number>.kept".
bool is_kept_name(const std::filesystem::path& file_name);
// A new such name, random.
std::filesystem::path new_kept_name();
// Whether a file name is that of a LOD family commit's journal: ".veldrith-<number>.journal".
bool is_journal_name(const std::filesystem::path& file_name);
// A new such name, random.
std::filesystem::path new_journal_name();
// Whether a file name is one of the program's own working files (a folder's lock file, a scratch
// file, a second name, a commit's journal), which a walk neither sorts nor counts as skipped.
bool is_own_file_name(const std::filesystem::path& file_name);

// Creates a scratch file in `folder`; failures are reported as `target`'s, the file the user
// asked for.
ScratchFile create_scratch_file(const std::filesystem::path& folder,
                                const std::filesystem::path& target);

// Gives a nameless scratch file its name in its folder (nothing to do when it has one).
void name_scratch_file(ScratchFile& scratch, const std::filesystem::path& target);

// Names a complete scratch file and closes it, keeping its identity, so that a run holding many
// at once (a large LOD family, a set's exports waiting for its plan) needs no open file for each.
// Parked, it is no longer held: only the run's lock on its folder keeps other runs from taking it
// for a dead run's. Throws FileFailure (a close that reports a delayed write error).
void park_scratch_file(ScratchFile& scratch, const std::filesystem::path& target);

// The identity of a scratch file, open or parked, as it will be once moved over its target;
// nothing when it cannot be read or will not last the move (see lasting_identity).
std::optional<FileIdentity> scratch_identity(const ScratchFile& scratch);

// Writes what the system holds of the file's data through to the disk.
void flush_to_disk(File& file, const std::filesystem::path& path);

// Moves the complete scratch file over `target` in one step (readers see the old file or the new
// one, never a mix) and closes it; it stays held until the move is made. With `durable`, the move
// is written through to the disk before this returns on Windows (the moved file flushed);
// elsewhere flush_folder follows. Failures are reported as `target`'s; one after the move (a
// close, a flush) leaves `moved` set: the export is in place.
void replace_with_scratch_file(ScratchFile& scratch, const std::filesystem::path& target,
                               bool durable);

// Makes the entries of `folder` (a file just moved into it) durable.
void flush_folder(const std::filesystem::path& folder);

// Removes a scratch file that will not be moved into place.
void discard_scratch_file(ScratchFile& scratch) noexcept;

// Opens for reading a file that a run may hold as it holds its scratch files: an unopened File
// while a live run holds it; once open, no other run can take it. Throws FileFailure.
File open_if_unheld(const std::filesystem::path& path);

// Removes the scratch files in `folder` whose writers are gone (a killed run's); one that a live
// writer holds, in this process or another, is left alone, and so is one named in `spared`.
// Answers, from the same listing, the files there with second names (is_kept_name) but for those
// named in `spared`; none when the folder cannot be listed.
std::vector<std::filesystem::path> remove_dead_scratch_files(
    const std::filesystem::path& folder,
    const std::set<std::filesystem::path>& spared = {}) noexcept;

// An order on paths in which two paths are equivalent when the file system takes them for one
// file by their names: NTFS ignores case, with its own upper-case table; POSIX systems compare
// bytes. (Links and case-insensitive mounts are told by file_identity.)
bool file_path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// The identity of the file or folder at `path` (links followed); nothing when it cannot be read.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
// The identity of an open file.
std::optional<FileIdentity> file_identity(const File& file);
// The identity of an open file if it stays the file's when the file is renamed: not on FAT,
// FAT32 or exFAT, where Windows makes it from the place of the file's entry in its folder.
std::optional<FileIdentity> lasting_identity(const File& file);

// Whether a file system, by the name and flags Windows gives it (GetVolumeInformation), keeps
// its files' identifiers when they are renamed: NTFS and ReFS do, whatever flags they show (Wine
// shows none); the FAT family does not; any other only when it opens files by identifier.
bool identifiers_last_renames(std::string_view file_system, std::uint32_t flags);
inline constexpr std::uint32_t OPENS_BY_FILE_ID = 0x01000000;  // FILE_SUPPORTS_OPEN_BY_FILE_ID

// What a save by another program changes in a file: which file stands at the path (an editor
// that saves by replacing), its size and the time it was last written.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t written = 0;  // in the system's own units: only compared

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (links followed); nothing when it cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// The size of an open file; nothing when it cannot be read.
std::optional<std::uint64_t> file_size(const File& file);

enum class PathKind { none, file, folder };

// What stands at `path` (links followed): nothing, a file or a folder (anything that is not a
// folder counts as a file).
PathKind path_kind(const std::filesystem::path& path);

// What an entry of a folder is, as a walk of folders needs to know it.
enum class EntryKind {
    file,  // anything but a folder, links to files included
    folder,
    other,        // a pipe, a socket or a device: never read
    folder_link,  // a link to a folder (a symbolic link; on Windows also a junction or a
                  // mounted folder), which a walk passes over so that it never loops
    // Windows only: a folder marked both hidden and system (a drive's recycle bin, System
    // Volume Information), which Explorer never shows and a walk skips.
    system_folder,
};

struct FolderEntry {
    std::filesystem::path name;  // the entry's own name, without its folder
    EntryKind kind = EntryKind::file;
};

// The entries of `folder` ("." and ".." left out), in the file system's order. Names of any
// length are read (on Windows through \\?\ names). Throws FileFailure when the folder cannot be
// read.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);

// The running program's executable file.
std::filesystem::path executable_path();

// The program's threads allocate seldom (whole lists, never a node at a time), so they share one
// heap: what one thread frees then serves the others, instead of staying in a heap of that
// thread's own. Called first in main, before any thread has a heap.
void share_one_heap();

// Lifts the limit on open files to the most the system allows this process (POSIX: the soft
// limit to the hard one), for the folders and files a large set holds at once. Called in main.
void raise_open_file_limit();

// The error of the last failed system call (errno or GetLastError) as a failure of `path`.
FileFailure last_file_failure(const std::filesystem::path& path);

// The system's own words for an error code of this platform (errno or GetLastError), in UTF-8.
std::string system_error_text(int code);

// Sorts a platform error code into the problems the user is told of.
FileProblem classify_file_error(int code);

// The folders where the system installs programs (Windows: Program Files, 64- and 32-bit), which
// only administrators may write to; none elsewhere.
const std::vector<std::filesystem::path>& programs_folders();

// Whether `path` lies in one of the programs_folders (names compared as the file system does).
bool in_programs_folder(const std::filesystem::path& path);

}  // namespace veldrith
