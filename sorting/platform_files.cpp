#include "platform_files.h"

#include <string>
#include <utility>

#include "texts.h"

namespace veldrith {

FileFailure::FileFailure(FileError error)
    : error_(std::move(error)), summary_(path_text(error_.path) + ": " + error_.system_text) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        File old(release());
        native_ = other.release();
    }
    return *this;
}

std::intptr_t File::release() noexcept {
    return std::exchange(native_, CLOSED);
}

}  // namespace veldrith
