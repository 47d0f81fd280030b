// The file services on POSIX systems.
#include "platform_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fault_points.h"

#ifdef __GLIBC__
#include <malloc.h>  // mallopt
#endif

namespace veldrith {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path) {
    throw last_file_failure(path);
}

// Whether a test's hook fails this call in the system's place; errno then says how.
bool failed_by_test(FileCall call, const std::filesystem::path& path) {
    const int code = test_file_call(call, path);
    if (code != 0) {
        errno = code;
    }
    return code != 0;
}

}  // namespace

File::~File() {
    if (is_open()) {
        ::close(static_cast<int>(native()));
    }
}

FileFailure last_file_failure(const std::filesystem::path& path) {
    const int code = errno != 0 ? errno : EIO;
    return FileFailure(FileError{classify_file_error(code), path, system_error_text(code)},
                       std::error_code(code, std::system_category()));
}

std::string system_error_text(int code) {
    return std::generic_category().message(code);
}

FileProblem classify_file_error(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return FileProblem::access_denied;
        case EBUSY:
        case ETXTBSY:
            return FileProblem::in_use;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileProblem::disk_full;
        case ENOENT:
            return FileProblem::not_found;
        case ENAMETOOLONG:
            return FileProblem::name_too_long;
        case EROFS:
            return FileProblem::read_only;
        case EISDIR:
            return FileProblem::folder_in_the_way;
        case ENOTDIR:
            return FileProblem::file_in_the_way;
        case ENOMEM:
            return FileProblem::out_of_memory;
        default:
            return FileProblem::other;
    }
}

namespace {

int descriptor(const File& file) {
    return static_cast<int>(file.native());
}

}  // namespace

File open_for_reading(const std::filesystem::path& path) {
    // A FIFO would hold the open until a writer comes, perhaps never: it is opened without
    // waiting, and refused. Reads of a regular file never wait, whatever the flag says.
    const int opened = failed_by_test(FileCall::open_for_reading, path)
                           ? -1
                           : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) {
        fail(path);
    }
    File file(opened);
    struct stat status {};
    if (::fstat(opened, &status) != 0) {
        fail(path);
    }
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        fail(path);
    }
    if (!S_ISREG(status.st_mode)) {
        throw_not_regular(path);
    }
    return file;
}

std::size_t read_some(File& file, char* data, std::size_t size, const std::filesystem::path& path) {
    for (;;) {
        const ssize_t read =
            failed_by_test(FileCall::read_some, path)
                ? -1
                : ::read(descriptor(file), data, std::min<std::size_t>(size, 1u << 30));
        if (read >= 0) {
            return static_cast<std::size_t>(read);
        }
        if (errno != EINTR) {
            fail(path);
        }
    }
}

void read_from(File& file, std::uint64_t offset, const std::filesystem::path& path) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::lseek(descriptor(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
        fail(path);
    }
}

void write_all(File& file, const char* data, std::size_t size, const std::filesystem::path& path) {
    if (failed_by_test(FileCall::write_all, path)) {
        fail(path);
    }
    while (size > 0) {
        const ssize_t written =
            ::write(descriptor(file), data, std::min<std::size_t>(size, 1u << 30));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void close_file(File& file, const std::filesystem::path& path) {
    if (file.is_open() && ::close(static_cast<int>(file.release())) != 0 && errno != EINTR) {
        fail(path);
    }
}

void ensure_folder(const std::filesystem::path& path) {
    struct stat found {};
    if (::stat(path.c_str(), &found) == 0 || errno != ENOENT) {
        return;  // whatever stands there, writing into it will tell
    }
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = path; !at.empty() && ::stat(at.c_str(), &found) != 0 &&
                                          errno == ENOENT && at != at.parent_path();
         at = at.parent_path()) {
        missing.push_back(at);
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0777) != 0 && errno != EEXIST) {
            fail(*at);
        }
    }
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (failed_by_test(FileCall::replace_file, to) || std::rename(from.c_str(), to.c_str()) != 0) {
        fail(to);
    }
}

bool link_file(const std::filesystem::path& existing, const std::filesystem::path& name) noexcept {
    return !failed_by_test(FileCall::link_file, existing) &&
           ::link(existing.c_str(), name.c_str()) == 0;
}

void remove_file_quietly(const std::filesystem::path& path) noexcept {
    if (!failed_by_test(FileCall::remove_file, path)) {
        ::unlink(path.c_str());
    }
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Holds the file for as long as it is open. A file system without locks holds nothing: then
// clean-up cannot take the file either, and leaves it.
void hold(const File& file) {
    while (::flock(descriptor(file), LOCK_EX) != 0 && errno == EINTR) {
    }
}

// A nameless file in `folder`, where the system and the file system make one (Linux 3.11 and
// later, most local file systems); linking it needs /proc. Elsewhere a named file will do.
File create_nameless(const std::filesystem::path& folder, const std::filesystem::path& target) {
#if defined(__linux__) && defined(O_TMPFILE)
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    if (linkable) {
        const int created = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (created >= 0) {
            return File(created);
        }
        // Not known to this kernel (EISDIR) or file system (EOPNOTSUPP): a named file will do.
        if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
            fail(target);
        }
    }
#endif
    return File();
}

}  // namespace

ScratchFile create_scratch_file(const std::filesystem::path& folder,
                                const std::filesystem::path& target) {
    ScratchFile scratch;
    scratch.folder = folder;
    if (failed_by_test(FileCall::create_file, folder)) {
        fail(target);
    }
    scratch.file = create_nameless(folder, target);
    if (scratch.file.is_open()) {
        hold(scratch.file);
        return scratch;
    }
    for (int attempt = 0; attempt <= 100; ++attempt) {
        const std::filesystem::path path = folder / new_scratch_name();
        const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created < 0) {
            if (errno == EEXIST) {
                continue;
            }
            fail(target);
        }
        File file(created);
        hold(file);
        // A clean-up may have taken the file between its creation and the lock, and removed its
        // name: then it is not ours to use.
        struct stat opened {};
        struct stat named {};
        if (::fstat(created, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
            same_file(opened, named)) {
            scratch.file = std::move(file);
            scratch.path = path;
            return scratch;
        }
    }
    throw FileFailure(FileError{FileProblem::other, target, "no free scratch file name"});
}

void name_scratch_file(ScratchFile& scratch, const std::filesystem::path& target) {
    if (!scratch.path.empty()) {
        return;
    }
    // Only Linux makes nameless files (see create_scratch_file), and names them through /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor(scratch.file));
    for (int attempt = 0; attempt <= 100; ++attempt) {
        const std::filesystem::path path = scratch.folder / new_scratch_name();
        if (failed_by_test(FileCall::name_file, path)) {
            fail(target);
        }
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            scratch.path = path;
            return;
        }
        if (errno != EEXIST) {
            fail(target);
        }
    }
    throw FileFailure(FileError{FileProblem::other, target, "no free scratch file name"});
}

void flush_to_disk(File& file, const std::filesystem::path& path) {
    if (failed_by_test(FileCall::flush_to_disk, path) || ::fsync(descriptor(file)) != 0) {
        fail(path);
    }
}

void replace_with_scratch_file(ScratchFile& scratch, const std::filesystem::path& target, bool) {
    name_scratch_file(scratch, target);
    // Closing reports a delayed write error (NFS) while the old export is still in place; a
    // second descriptor keeps the lock until the move is made. A parked file is closed already.
    File held;
    if (scratch.file.is_open()) {
        const int second = ::fcntl(descriptor(scratch.file), F_DUPFD_CLOEXEC, 0);
        if (second < 0) {
            fail(target);
        }
        held = File(second);
        close_file(scratch.file, target);
    }
    if (failed_by_test(FileCall::replace_with_scratch_file, target) ||
        std::rename(scratch.path.c_str(), target.c_str()) != 0) {
        fail(target);
    }
    scratch.path.clear();
    scratch.moved = true;
}

void flush_folder(const std::filesystem::path& folder) {
    if (failed_by_test(FileCall::flush_folder, folder)) {
        fail(folder);
    }
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
        fail(folder);
    }
    File file(opened);
    // Some file systems cannot flush a folder (EINVAL) and need not: their entries are durable.
    if (::fsync(opened) != 0 && errno != EINVAL) {
        fail(folder);
    }
}

void discard_scratch_file(ScratchFile& scratch) noexcept {
    if (!scratch.path.empty() && !failed_by_test(FileCall::remove_file, scratch.path)) {
        ::unlink(scratch.path.c_str());  // while it is still held
        scratch.path.clear();
    }
    scratch.file = File();
}

std::vector<std::filesystem::path> remove_dead_scratch_files(
    const std::filesystem::path& folder, const std::set<std::filesystem::path>& spared) noexcept {
    std::vector<std::filesystem::path> kept;
    try {
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::filesystem::path& path = it->path();
            if (spared.contains(path.filename())) {
                continue;
            }
            std::error_code kind_error;
            if (is_kept_name(path.filename()) && !it->is_directory(kind_error)) {
                kept.push_back(path);
                continue;
            }
            if (!is_scratch_name(path.filename())) {
                continue;
            }
            const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (opened < 0) {
                continue;
            }
            const File file(opened);
            // Held: its writer lives. Taken: its writer is gone, and the name is still the file's.
            struct stat taken {};
            struct stat named {};
            if (::flock(opened, LOCK_EX | LOCK_NB) == 0 && ::fstat(opened, &taken) == 0 &&
                ::lstat(path.c_str(), &named) == 0 && same_file(taken, named) &&
                S_ISREG(taken.st_mode)) {
                ::unlink(path.c_str());
            }
        }
    } catch (...) {
        // Out of memory while listing: what is left is cleared by a later run.
    }
    return kept;
}

bool file_path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal().native() < b.lexically_normal().native();
}

const std::vector<std::filesystem::path>& programs_folders() {
    static const std::vector<std::filesystem::path> none;
    return none;
}

bool in_programs_folder(const std::filesystem::path&) {
    return false;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino), 0};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileStamp{
        FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino), 0},
        static_cast<std::uint64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::optional<FileIdentity> lasting_identity(const File& file) {
    return file_identity(file);  // an inode keeps its number whatever its names
}

std::optional<FileIdentity> file_identity(const File& file) {
    struct stat status {};
    if (::fstat(descriptor(file), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino), 0};
}

std::optional<std::uint64_t> file_size(const File& file) {
    struct stat status {};
    if (::fstat(descriptor(file), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

PathKind path_kind(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return PathKind::none;
    }
    return S_ISDIR(status.st_mode) ? PathKind::folder : PathKind::file;
}

namespace {

// An entry's kind from what the folder says of it, asking the file system only when it does not
// say (some file systems never do) and for links, whose target decides. Nothing for an entry
// removed since the folder was read.
std::optional<EntryKind> entry_kind(DIR* stream, const dirent& found,
                                    const std::filesystem::path& folder) {
    unsigned char type = found.d_type;
    struct stat status {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(stream), found.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                return std::nullopt;
            }
            fail(folder / found.d_name);
        }
        type = S_ISDIR(status.st_mode)   ? DT_DIR
               : S_ISLNK(status.st_mode) ? DT_LNK
               : S_ISREG(status.st_mode) ? DT_REG
                                         : DT_FIFO;  // any other kind: not to be read
    }
    if (type == DT_DIR) {
        return EntryKind::folder;
    }
    if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) {
        return EntryKind::other;
    }
    if (type == DT_LNK && ::fstatat(::dirfd(stream), found.d_name, &status, 0) == 0 &&
        S_ISDIR(status.st_mode)) {
        return EntryKind::folder_link;
    }
    return EntryKind::file;  // a broken link too: reading it will say what is wrong
}

}  // namespace

std::vector<FolderEntry> list_folder(const std::filesystem::path& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(folder.c_str()), ::closedir);
    if (!stream) {
        fail(folder);
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(stream.get());
        if (found == nullptr) {
            if (errno != 0) {
                fail(folder);
            }
            return entries;
        }
        const std::string_view name = found->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (const std::optional<EntryKind> kind = entry_kind(stream.get(), *found, folder)) {
            entries.push_back({std::filesystem::path(name), *kind});
        }
    }
}

std::filesystem::path executable_path() {
#ifdef __linux__
    return std::filesystem::read_symlink("/proc/self/exe");
#else
#error "executable_path: no way known to find the running program on this system"
#endif
}

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the limit as it was
    }
}

void share_one_heap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void remove_file(const std::filesystem::path& path) {
    if (failed_by_test(FileCall::remove_file, path) ||
        (::unlink(path.c_str()) != 0 && errno != ENOENT)) {
        fail(path);
    }
}

File open_if_unheld(const std::filesystem::path& path) {
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (opened < 0) {
        fail(path);
    }
    File file(opened);
    while (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return File();
        }
        if (errno != EINTR) {
            fail(path);
        }
    }
    return file;
}

std::filesystem::path resolved_path(const std::filesystem::path& given) {
    return given;  // every name is literal here
}

}  // namespace veldrith
