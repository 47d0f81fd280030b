#include "folder_lock.h"

#include <windows.h>

#include "windows_names.h"

namespace veldrith {

namespace {

// Hidden, so that it stays out of the user's way when it stays behind.
constexpr wchar_t LOCK_FILE_NAME[] = L".veldrith.lock";

}  // namespace

FolderLock try_lock_folder(const std::filesystem::path& folder) {
    // Shared in every way: only the byte-range lock below keeps another run out, and a lock
    // file left behind can always be opened again.
    const HANDLE opened =
        CreateFileW(native_name(folder / LOCK_FILE_NAME).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        throw last_file_failure(folder);
    }
    File file(reinterpret_cast<std::intptr_t>(opened));
    OVERLAPPED at{};
    if (!LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) {
            return FolderLock();
        }
        throw last_file_failure(folder);
    }
    return FolderLock(std::move(file));
}

}  // namespace veldrith
