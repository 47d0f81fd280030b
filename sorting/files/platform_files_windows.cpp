// The file services on Windows: Win32 calls on wide \\?\ names.
#include "platform_files.h"
#include "windows_names.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fault_points.h"

namespace veldrith {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path) {
    throw last_file_failure(path);
}

// Whether a test's hook fails this call in the system's place; GetLastError then says how.
bool failed_by_test(FileCall call, const std::filesystem::path& path) {
    const int code = test_file_call(call, path);
    if (code != 0) {
        SetLastError(static_cast<DWORD>(code));
    }
    return code != 0;
}

HANDLE handle(const File& file) {
    return reinterpret_cast<HANDLE>(file.native());
}

DWORD attributes(const std::filesystem::path& path) {
    return GetFileAttributesW(native_name(path).c_str());
}

bool is_folder(DWORD found) {
    return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether GetFileAttributesW's answer is that of a read-only file.
bool is_read_only_file(DWORD found) {
    return found != INVALID_FILE_ATTRIBUTES && !is_folder(found) &&
           (found & FILE_ATTRIBUTE_READONLY) != 0;
}

std::error_code system_code(DWORD code) {
    return std::error_code(static_cast<int>(code), std::system_category());
}

FileError file_error(DWORD code, const std::filesystem::path& path) {
    const int value = static_cast<int>(code);
    FileProblem problem = classify_file_error(value);
    if (problem == FileProblem::access_denied && in_programs_folder(path)) {
        problem = FileProblem::access_denied_in_programs;
    }
    return FileError{problem, path, system_error_text(value)};
}

// Win32 says "path not found" for a file standing where a folder of the path should be, and
// "access denied" for a folder standing where a file should go; the user is told which.
FileError refine(FileError error, DWORD code, const std::filesystem::path& path) {
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
        const DWORD parent = attributes(path.parent_path());
        if (parent != INVALID_FILE_ATTRIBUTES && !is_folder(parent)) {
            error.problem = FileProblem::file_in_the_way;
        }
    } else if (code == ERROR_ACCESS_DENIED && is_folder(attributes(path))) {
        error.problem = FileProblem::folder_in_the_way;
    }
    return error;
}

// Scanners, the search indexer and sync clients open a fresh file for a moment; meanwhile
// Windows refuses to replace, remove or share it as if for good. Such a refusal is tried again,
// backing off, for about two seconds before it stands. "Access denied" is tried again only for a
// file that is there, neither a folder nor read-only: otherwise it is final at once.
template <class Call>
bool retried_while_held(const std::filesystem::path& path, Call call) {
    constexpr DWORD patience_ms = 2000;
    DWORD pause_ms = 1;
    for (DWORD waited_ms = 0;;
         waited_ms += pause_ms, pause_ms = std::min<DWORD>(2 * pause_ms, 250)) {
        if (call()) {
            return true;
        }
        const DWORD code = GetLastError();
        const DWORD found = code == ERROR_ACCESS_DENIED ? attributes(path) : 0;
        const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                          (code == ERROR_ACCESS_DENIED && found != INVALID_FILE_ATTRIBUTES &&
                           (found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0);
        if (!held || waited_ms >= patience_ms) {
            SetLastError(code);
            return false;
        }
        Sleep(pause_ms);
    }
}

// The attributes a program may set (SetFileAttributesW, FileBasicInfo); the others (folder,
// reparse point, compressed, sparse...) the file system keeps for itself, and asking to set them
// may be refused.
DWORD settable(DWORD attributes) {
    const DWORD kept =
        attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY);
    return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// FileDispositionInfoEx, which mingw-w64's headers hide behind a version test that compares
// _WIN32_WINNT with an NTDDI value; 21 in Windows' own.
constexpr auto DISPOSITION_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Deletes the file (or link) of that name though it is read-only, as POSIX systems remove a file
// whatever its mode: DeleteFileW refuses read-only files. One handle does it all, so that no
// other file can come under the name meanwhile: the attribute is cleared, the file marked for
// deletion, and the attribute set again while other names (hard links: a family's second names
// share the attributes of the user's file) keep the file. False, GetLastError telling why, when
// it cannot be done; the file then keeps its attribute. `share` is that of the opening: none to
// take only a file that no one holds.
bool delete_read_only(const std::wstring& name, DWORD share) {
    const HANDLE opened =
        CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return false;
    }
    const File file(reinterpret_cast<std::intptr_t>(opened));
    FILE_BASIC_INFO basic{};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandleEx(opened, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandle(opened, &information)) {
        return false;
    }
    if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);  // refused for another reason: the caller's to tell
        return false;
    }
    // Windows 10 1809 and later delete it as it stands, its attribute untouched for other names.
    FILE_DISPOSITION_INFO_EX ignoring_attribute{FILE_DISPOSITION_FLAG_DELETE |
                                                FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    if (SetFileInformationByHandle(opened, DISPOSITION_INFO_EX, &ignoring_attribute,
                                   sizeof ignoring_attribute)) {
        return true;
    }
    // Earlier systems know no such flag.
    // Times left at zero are left unchanged.
    FILE_BASIC_INFO attributes_only{};
    attributes_only.FileAttributes =
        settable(basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!SetFileInformationByHandle(opened, FileBasicInfo, &attributes_only,
                                    sizeof attributes_only)) {
        return false;
    }
    attributes_only.FileAttributes = settable(basic.FileAttributes);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(opened, FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
        const DWORD code = GetLastError();
        SetFileInformationByHandle(opened, FileBasicInfo, &attributes_only, sizeof attributes_only);
        SetLastError(code);
        return false;
    }
    if (information.nNumberOfLinks > 1) {
        SetFileInformationByHandle(opened, FileBasicInfo, &attributes_only, sizeof attributes_only);
    }
    return true;
}

// DeleteFileW, and for a read-only file delete_read_only.
bool delete_file(const std::filesystem::path& path) {
    const std::wstring name = native_name(path);
    if (retried_while_held(path, [&] { return DeleteFileW(name.c_str()) != 0; })) {
        return true;
    }
    const DWORD code = GetLastError();
    const DWORD found = code == ERROR_ACCESS_DENIED ? attributes(path) : 0;
    if (!is_read_only_file(found)) {
        SetLastError(code);
        return false;
    }
    return retried_while_held(path, [&] {
        return delete_read_only(name, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    });
}

[[noreturn]] void fail_refined(const std::filesystem::path& path) {
    const DWORD code = GetLastError();
    throw FileFailure(refine(file_error(code, path), code, path), system_code(code));
}

}  // namespace

std::wstring native_name(const std::filesystem::path& path) {
    const std::filesystem::path full = path.is_absolute() ? path : std::filesystem::absolute(path);
    std::wstring name = full.lexically_normal().make_preferred().native();
    if (name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\")) {
        return name;
    }
    if (name.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + name.substr(2);
    }
    return L"\\\\?\\" + name;
}

namespace {

// GetFullPathNameW's answer for `name`; nothing when it has none.
std::optional<std::wstring> full_path_name(const wchar_t* name) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(name, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);  // the size it needs, its terminating null included
    }
}

}  // namespace

std::filesystem::path resolved_path(const std::filesystem::path& given) {
    const std::wstring& text = given.native();
    if (text.empty() || text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) {
        return given;
    }
    const std::optional<std::wstring> full = full_path_name(text.c_str());
    // A file named as a device (older Windows resolve "C:\maps\con.ymap.xml" to the console) is
    // not taken for that device: read by its own name, its export's name says why it is refused,
    // as on current Windows.
    if (!full || full->starts_with(L"\\\\.\\")) {
        return given;
    }
    // Named as given wherever that reaches the same file under the same name: only a name that
    // Win32 changes ("plain.ymap.xml.", "maps.\x") is replaced.
    const std::filesystem::path resolved(*full);
    if (given.filename() == resolved.filename() && native_name(given) == native_name(resolved)) {
        return given;
    }
    if (!given.has_root_name() && !given.has_root_directory()) {
        if (std::optional<std::wstring> here = full_path_name(L".")) {
            if (!here->ends_with(L'\\')) {
                *here += L'\\';
            }
            if (full->size() > here->size() && full->starts_with(*here)) {
                return std::filesystem::path(full->substr(here->size()));
            }
        }
    }
    return resolved;
}

File::~File() {
    if (is_open()) {
        CloseHandle(handle(*this));
    }
}

FileFailure last_file_failure(const std::filesystem::path& path) {
    const DWORD code = GetLastError();
    return FileFailure(file_error(code, path), system_code(code));
}

std::string system_error_text(int code) {
    wchar_t* words = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring wide = length > 0 ? std::wstring(words, length) : std::wstring();
    LocalFree(words);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "Windows error " + std::to_string(code);
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

FileProblem classify_file_error(int code) {
    switch (static_cast<DWORD>(code)) {
        case ERROR_ACCESS_DENIED:
        case ERROR_NETWORK_ACCESS_DENIED:
            return FileProblem::access_denied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return FileProblem::in_use;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileProblem::disk_full;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NOT_READY:
            return FileProblem::not_found;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return FileProblem::name_too_long;
        case ERROR_WRITE_PROTECT:
            return FileProblem::read_only;
        case ERROR_DIRECTORY:
            return FileProblem::file_in_the_way;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return FileProblem::out_of_memory;
        default:
            return FileProblem::other;
    }
}

namespace {

// The path as the user gave it, absolute and without the \\?\ prefix of long names.
std::filesystem::path plain_path(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    std::wstring name = (error ? path : full).lexically_normal().make_preferred().native();
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        name = L"\\\\" + name.substr(8);
    } else if (name.starts_with(L"\\\\?\\")) {
        name = name.substr(4);
    }
    return std::filesystem::path(name);
}

bool same_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void add_known_folder(std::vector<std::filesystem::path>& folders, REFKNOWNFOLDERID id) {
    PWSTR found = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &found))) {
        folders.push_back(plain_path(found));
    }
    CoTaskMemFree(found);  // whether the call succeeded or not
}

void add_folder_of_variable(std::vector<std::filesystem::path>& folders, const wchar_t* variable) {
    std::wstring value(MAX_PATH, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(variable, value.data(), static_cast<DWORD>(value.size()));
    if (length > 0 && length < value.size()) {
        value.resize(length);
        folders.push_back(plain_path(value));
    }
}

}  // namespace

const std::vector<std::filesystem::path>& programs_folders() {
    static const std::vector<std::filesystem::path> folders = [] {
        std::vector<std::filesystem::path> found;
        add_known_folder(found, FOLDERID_ProgramFiles);
        add_known_folder(found, FOLDERID_ProgramFilesX86);
        // Where the known folders cannot be read, the variables the system sets to them.
        add_folder_of_variable(found, L"ProgramFiles");
        add_folder_of_variable(found, L"ProgramFiles(x86)");
        add_folder_of_variable(found, L"ProgramW6432");
        return found;
    }();
    return folders;
}

bool in_programs_folder(const std::filesystem::path& path) {
    const std::filesystem::path plain = plain_path(path);
    for (const std::filesystem::path& folder : programs_folders()) {
        auto at = plain.begin();
        bool within = true;
        for (const std::filesystem::path& part : folder) {
            if (part.empty()) {
                continue;  // a trailing separator
            }
            if (at == plain.end() || !same_name(at->native(), part.native())) {
                within = false;
                break;
            }
            ++at;
        }
        if (within) {
            return true;
        }
    }
    return false;
}

File open_for_reading(const std::filesystem::path& path) {
    if (failed_by_test(FileCall::open_for_reading, path)) {
        fail(path);
    }
    // Others may keep reading and writing the file: an editor that holds the map open must not
    // stop a sort of it.
    const std::wstring name = native_name(path);
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (!retried_while_held(path, [&] {
            opened = CreateFileW(
                name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            return opened != INVALID_HANDLE_VALUE;
        })) {
        fail_refined(path);
    }
    File file(reinterpret_cast<std::intptr_t>(opened));
    // A device or a pipe (CON, \\.\pipe\...) may wait forever for what it never sends. Only
    // those are refused: some file systems of user space answer FILE_TYPE_UNKNOWN for files.
    const DWORD type = GetFileType(opened);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        throw_not_regular(path);
    }
    return file;
}

std::size_t read_some(File& file, char* data, std::size_t size, const std::filesystem::path& path) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (failed_by_test(FileCall::read_some, path) ||
        !ReadFile(handle(file), data, wanted, &read, nullptr)) {
        fail(path);
    }
    return read;
}

void read_from(File& file, std::uint64_t offset, const std::filesystem::path& path) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        !SetFilePointerEx(handle(file), distance, nullptr, FILE_BEGIN)) {
        fail(path);
    }
}

void write_all(File& file, const char* data, std::size_t size, const std::filesystem::path& path) {
    if (failed_by_test(FileCall::write_all, path)) {
        fail(path);
    }
    while (size > 0) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(handle(file), data, wanted, &written, nullptr)) {
            fail(path);
        }
        data += written;
        size -= written;
    }
}

void close_file(File& file, const std::filesystem::path& path) {
    if (file.is_open() && !CloseHandle(reinterpret_cast<HANDLE>(file.release()))) {
        fail(path);
    }
}

void ensure_folder(const std::filesystem::path& path) {
    if (attributes(path) != INVALID_FILE_ATTRIBUTES) {
        return;  // whatever stands there, writing into it will tell
    }
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = path;
         !at.empty() && attributes(at) == INVALID_FILE_ATTRIBUTES && at != at.parent_path();
         at = at.parent_path()) {
        missing.push_back(at);
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (!CreateDirectoryW(native_name(*at).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            fail_refined(*at);
        }
    }
}

namespace {

// The file or folder at `path`, opened to read its attributes only, whoever holds it (folders
// open only with backup semantics); unopened when it cannot be.
File open_for_attributes(const std::filesystem::path& path) {
    const HANDLE opened = CreateFileW(native_name(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return opened == INVALID_HANDLE_VALUE ? File() : File(reinterpret_cast<std::intptr_t>(opened));
}

// Windows refuses to replace a read-only file, which POSIX systems replace as any other: its
// attribute is cleared and the move made again. Should the move still fail, the attribute is
// put back; once it is made, the replaced file keeps it under its other names, if it has any
// (a family's second name). Whether the move was made (GetLastError telling why not).
template <class Move>
bool moved_over_read_only(const std::filesystem::path& to, Move move) {
    const DWORD code = GetLastError();
    const DWORD found = code == ERROR_ACCESS_DENIED ? attributes(to) : 0;
    if (!is_read_only_file(found)) {
        SetLastError(code);
        return false;
    }
    const std::wstring to_name = native_name(to);
    // The replaced file's identifier and links, to find it again once it has lost this name.
    BY_HANDLE_FILE_INFORMATION information{};
    if (const File file = open_for_attributes(to);
        !file.is_open() || !GetFileInformationByHandle(handle(file), &information)) {
        SetLastError(code);
        return false;
    }
    if (!SetFileAttributesW(to_name.c_str(), settable(found & ~DWORD{FILE_ATTRIBUTE_READONLY}))) {
        SetLastError(code);
        return false;
    }
    if (!retried_while_held(to, move)) {
        const DWORD failed = GetLastError();
        SetFileAttributesW(to_name.c_str(), settable(found));
        SetLastError(failed);
        return false;
    }
    if (information.nNumberOfLinks > 1) {
        const File folder = open_for_attributes(to.parent_path());
        FILE_ID_DESCRIPTOR id{};
        id.dwSize = sizeof id;
        id.Type = FileIdType;
        id.FileId.QuadPart = static_cast<LONGLONG>(
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow);
        const HANDLE replaced =
            folder.is_open()
                ? OpenFileById(handle(folder), &id, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, 0)
                : INVALID_HANDLE_VALUE;
        if (replaced != INVALID_HANDLE_VALUE) {
            const File file(reinterpret_cast<std::intptr_t>(replaced));
            FILE_BASIC_INFO basic{};  // times left at zero are left unchanged
            basic.FileAttributes = settable(found);
            SetFileInformationByHandle(replaced, FileBasicInfo, &basic, sizeof basic);
        }
    }
    return true;
}

// Moves `from` over `to`; failures are reported as `to`'s, told apart as the user needs.
void move_over(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
    const std::wstring from_name = native_name(from);
    const std::wstring to_name = native_name(to);
    const auto move = [&] {
        return MoveFileExW(from_name.c_str(), to_name.c_str(), MOVEFILE_REPLACE_EXISTING | flags) !=
               0;
    };
    if (retried_while_held(to, move) || moved_over_read_only(to, move)) {
        return;
    }
    const DWORD code = GetLastError();
    FileError error = refine(file_error(code, to), code, to);
    if (code == ERROR_ACCESS_DENIED && error.problem != FileProblem::folder_in_the_way) {
        // Replacing a file that another program holds open is refused as "access denied";
        // whether the file itself can be taken over tells the two apart.
        const HANDLE probe = CreateFileW(native_name(to).c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
        } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
            error.problem = FileProblem::in_use;
        }
    }
    throw FileFailure(std::move(error), system_code(code));
}

}  // namespace

ScratchFile create_scratch_file(const std::filesystem::path& folder,
                                const std::filesystem::path& target) {
    if (failed_by_test(FileCall::create_file, folder)) {
        fail(target);
    }
    for (int attempt = 0; attempt <= 100; ++attempt) {
        ScratchFile scratch;
        scratch.folder = folder;
        scratch.path = folder / new_scratch_name();
        // No one else may read or write it while it is open, which is what tells a live writer's
        // file from a dead one's; delete sharing lets MoveFileExW rename it while it is held.
        // Reading its attributes gives its identity.
        const HANDLE created =
            CreateFileW(native_name(scratch.path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) {
            scratch.file = File(reinterpret_cast<std::intptr_t>(created));
            return scratch;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            SetLastError(code);
            fail_refined(target);
        }
    }
    throw FileFailure(FileError{FileProblem::other, target, "no free scratch file name"});
}

void name_scratch_file(ScratchFile&, const std::filesystem::path&) {
    // Scratch files are named from the start on Windows.
}

void flush_to_disk(File& file, const std::filesystem::path& path) {
    if (failed_by_test(FileCall::flush_to_disk, path) || !FlushFileBuffers(handle(file))) {
        fail(path);
    }
}

void replace_with_scratch_file(ScratchFile& scratch, const std::filesystem::path& target,
                               bool durable) {
    if (failed_by_test(FileCall::replace_with_scratch_file, target)) {
        fail(target);
    }
    move_over(scratch.path, target, durable ? MOVEFILE_WRITE_THROUGH : 0);
    scratch.path.clear();
    scratch.moved = true;
    if (durable) {
        // MOVEFILE_WRITE_THROUGH waits only for a move made as a copy (across volumes); a rename
        // reaches the disk with its file's flush. A parked file is opened again for it.
        File parked;
        if (!scratch.file.is_open()) {
            // A scanner may already hold the fresh file without sharing it for writing.
            const std::wstring name = native_name(target);
            HANDLE opened = INVALID_HANDLE_VALUE;
            if (!retried_while_held(target, [&] {
                    opened = CreateFileW(name.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                    return opened != INVALID_HANDLE_VALUE;
                })) {
                fail(target);
            }
            parked = File(reinterpret_cast<std::intptr_t>(opened));
        }
        File& moved = scratch.file.is_open() ? scratch.file : parked;
        if (failed_by_test(FileCall::flush_moved, target) || !FlushFileBuffers(handle(moved))) {
            const DWORD code = GetLastError();
            scratch.file = File();
            SetLastError(code);
            fail(target);
        }
    }
    close_file(scratch.file, target);
}

void flush_folder(const std::filesystem::path& folder) {
    // Nothing to do: Win32 documents FlushFileBuffers for files and volumes, not for folders;
    // the moves into a folder reach the disk with their files' flush (replace_with_scratch_file).
    // Tests still see the call.
    if (failed_by_test(FileCall::flush_folder, folder)) {
        fail(folder);
    }
}

void discard_scratch_file(ScratchFile& scratch) noexcept {
    scratch.file = File();
    if (!scratch.path.empty()) {
        remove_file_quietly(scratch.path);
        scratch.path.clear();
    }
}

std::vector<std::filesystem::path> remove_dead_scratch_files(
    const std::filesystem::path& folder, const std::set<std::filesystem::path>& spared) noexcept {
    std::vector<std::filesystem::path> kept;
    try {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(native_name(folder / L".veldrith-*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return kept;
        }
        const std::unique_ptr<void, decltype(&FindClose)> searching(search, &FindClose);
        do {
            const std::filesystem::path name(found.cFileName);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || spared.contains(name)) {
                continue;
            }
            if (is_kept_name(name)) {
                kept.push_back(folder / name);
                continue;
            }
            // A link of that name is never followed: what it points at is not ours.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                !is_scratch_name(name)) {
                continue;
            }
            // Only a file that no one holds opens without sharing; closed, it is deleted. A live
            // writer's handle, which shares neither reading nor writing, makes this open fail.
            const HANDLE taken =
                CreateFileW(native_name(folder / name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (taken != INVALID_HANDLE_VALUE) {
                CloseHandle(taken);
            } else if (GetLastError() == ERROR_ACCESS_DENIED &&
                       (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
                delete_read_only(native_name(folder / name), 0);
            }
        } while (FindNextFileW(search, &found));
    } catch (...) {
        // Out of memory while listing: what is left is cleared by a later run.
    }
    return kept;
}

bool file_path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring first = a.lexically_normal().make_preferred().native();
    const std::wstring second = b.lexically_normal().make_preferred().native();
    // As NTFS compares names: ordinal, case folded by the system's upper-case table.
    const int order = CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()),
                                           second.c_str(), static_cast<int>(second.size()), TRUE);
    return order == 0 ? first < second : order == CSTR_LESS_THAN;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (failed_by_test(FileCall::replace_file, to)) {
        fail(to);
    }
    move_over(from, to, 0);
}

bool link_file(const std::filesystem::path& existing, const std::filesystem::path& name) noexcept {
    try {
        return !failed_by_test(FileCall::link_file, existing) &&
               CreateHardLinkW(native_name(name).c_str(), native_name(existing).c_str(), nullptr);
    } catch (...) {
        return false;  // a name that could not be made
    }
}

void remove_file_quietly(const std::filesystem::path& path) noexcept {
    try {
        if (failed_by_test(FileCall::remove_file, path)) {
            return;
        }
        delete_file(path);
    } catch (...) {
    }
}

namespace {

// Whether the identifiers of the volume `file` lies on last its files' renames, asked of each
// volume once (by its serial number).
bool volume_identifiers_last(const File& file, std::uint64_t volume) {
    static std::mutex mutex;
    static std::map<std::uint64_t, bool> known;
    {
        const std::lock_guard lock(mutex);
        const auto found = known.find(volume);
        if (found != known.end()) {
            return found->second;
        }
    }
    wchar_t name[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(handle(file), nullptr, 0, nullptr, nullptr, &flags, name,
                                       MAX_PATH + 1)) {
        return false;  // unknown: asked again next time
    }
    std::string ascii;
    for (const wchar_t* c = name; *c != L'\0'; ++c) {
        ascii.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    }
    const bool lasting = identifiers_last_renames(ascii, flags);
    const std::lock_guard lock(mutex);
    known.emplace(volume, lasting);
    return lasting;
}

}  // namespace

std::optional<FileIdentity> lasting_identity(const File& file) {
    std::optional<FileIdentity> identity = file_identity(file);
    if (identity && !volume_identifiers_last(file, identity->volume)) {
        identity.reset();
    }
    return identity;
}

std::optional<FileIdentity> file_identity(const File& file) {
    // The 128-bit identifier first: on ReFS the 64-bit file index need not be unique. File
    // systems without one (or systems without the call) answer with an error or zeros.
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle(file), FileIdInfo, &id, sizeof id)) {
        std::uint64_t halves[2] = {};
        static_assert(sizeof halves == sizeof id.FileId.Identifier);
        std::memcpy(halves, id.FileId.Identifier, sizeof halves);
        if (halves[0] != 0 || halves[1] != 0) {
            return FileIdentity{id.VolumeSerialNumber, halves[0], halves[1]};
        }
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle(file), &information)) {
        return std::nullopt;
    }
    const std::uint64_t index =
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    if (index == 0) {
        return std::nullopt;  // some network file systems know no index: unknown, not shared
    }
    return FileIdentity{information.dwVolumeSerialNumber, index, 0};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    const File file = open_for_attributes(path);
    return file.is_open() ? file_identity(file) : std::nullopt;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    const File file = open_for_attributes(path);
    if (!file.is_open()) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = file_identity(file);
    FILE_BASIC_INFO basic{};
    const std::optional<std::uint64_t> size = file_size(file);
    if (!identity || !size ||
        !GetFileInformationByHandleEx(handle(file), FileBasicInfo, &basic, sizeof basic)) {
        return std::nullopt;
    }
    return FileStamp{*identity, *size, basic.LastWriteTime.QuadPart};
}

std::optional<std::uint64_t> file_size(const File& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle(file), &size) || size.QuadPart < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

PathKind path_kind(const std::filesystem::path& path) {
    const DWORD found = attributes(path);
    return found == INVALID_FILE_ATTRIBUTES ? PathKind::none
           : is_folder(found)               ? PathKind::folder
                                            : PathKind::file;
}

namespace {

// A folder that is a name surrogate (a symbolic link, a junction, a mounted folder) stands for
// another place; other reparse points on folders (cloud placeholders, say) are folders of their
// own. A folder both hidden and system is the system's own, as Explorer takes it: a drive's
// recycle bin would bring back deleted maps, and System Volume Information cannot be read.
EntryKind entry_kind(const WIN32_FIND_DATAW& found) {
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return EntryKind::file;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        IsReparseTagNameSurrogate(found.dwReserved0) != 0) {
        return EntryKind::folder_link;
    }
    constexpr DWORD system_own = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (attributes & system_own) == system_own ? EntryKind::system_folder : EntryKind::folder;
}

}  // namespace

std::vector<FolderEntry> list_folder(const std::filesystem::path& folder) {
    std::wstring pattern = native_name(folder);
    if (!pattern.ends_with(L'\\')) {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    // The short 8.3 names are not needed; larger reads make big folders faster.
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    std::vector<FolderEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND && is_folder(attributes(folder))) {
            return entries;  // an empty drive root: not even "." and ".." are there
        }
        SetLastError(code);
        fail(folder);
    }
    const std::unique_ptr<void, decltype(&FindClose)> closer(search, FindClose);
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({std::filesystem::path(name), entry_kind(found)});
        }
    } while (FindNextFileW(search, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        fail(folder);
    }
    return entries;
}

std::filesystem::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            fail("GetModuleFileNameW");
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Win32 handles have no per-process limit to lift (the C runtime's own does not concern them).
void raise_open_file_limit() {}

void share_one_heap() {}  // the process heap is shared already

void remove_file(const std::filesystem::path& path) {
    if (failed_by_test(FileCall::remove_file, path)) {
        fail(path);
    }
    if (!delete_file(path)) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            SetLastError(code);
            fail(path);
        }
    }
}

File open_if_unheld(const std::filesystem::path& path) {
    // A live run's scratch file is open without read sharing: reading it is refused until the
    // run is gone. Once open here, without write or delete sharing, no other run takes it.
    const HANDLE opened = CreateFileW(native_name(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            return File();
        }
        fail(path);
    }
    return File(reinterpret_cast<std::intptr_t>(opened));
}

}  // namespace veldrith
