#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace veldrith {

FolderLock try_lock_folder(const std::filesystem::path& folder) {
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
        throw last_file_failure(folder);
    }
    File file(opened);
    while (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return FolderLock();
        }
        if (errno != EINTR) {
            throw last_file_failure(folder);
        }
    }
    return FolderLock(std::move(file));
}

}  // namespace veldrith
