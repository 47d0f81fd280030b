#include "platform_files.h"

#include <random>
#include <string>
#include <utility>

#include "ascii_case.h"
#include "path_text.h"

namespace veldrith {

FileFailure::FileFailure(FileError error, std::error_code code)
    : std::system_error(code),
      error_(std::move(error)),
      summary_(path_text(error_.path) + ": " + error_.system_text) {}

FileFailure::FileFailure(FileError error)
    : FileFailure(std::move(error), std::make_error_code(std::errc::file_exists)) {}

void throw_not_regular(const std::filesystem::path& path) {
    throw FileFailure(FileError{FileProblem::not_regular, path, "not a regular file"},
                      std::make_error_code(std::errc::invalid_argument));
}

FileFailure reserved_name_failure(const std::filesystem::path& path) {
    return FileFailure(FileError{FileProblem::reserved_name, path, "a name Windows reserves"},
                       std::make_error_code(std::errc::invalid_argument));
}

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

std::size_t read_up_to(File& file, char* data, std::size_t size,
                       const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t read = read_some(file, data + done, size - done, path);
        if (read == 0) {
            break;
        }
        done += read;
    }
    return done;
}

namespace {

constexpr std::string_view SCRATCH_PREFIX = ".veldrith-";
constexpr std::string_view SCRATCH_SUFFIX = ".tmp";
constexpr std::string_view KEPT_SUFFIX = ".kept";
constexpr std::string_view JOURNAL_SUFFIX = ".journal";

bool is_numbered_name(const std::filesystem::path& file_name, std::string_view suffix) {
    const std::string name = path_text(file_name);
    if (name.size() <= SCRATCH_PREFIX.size() + suffix.size() || !name.starts_with(SCRATCH_PREFIX) ||
        !name.ends_with(suffix)) {
        return false;
    }
    const std::string_view number = std::string_view(name).substr(
        SCRATCH_PREFIX.size(), name.size() - SCRATCH_PREFIX.size() - suffix.size());
    return number.find_first_not_of("0123456789") == std::string_view::npos;
}

std::filesystem::path new_numbered_name(std::string_view suffix) {
    std::random_device random;
    const auto tag = (static_cast<unsigned long long>(random()) << 32) ^ random();
    std::string name(SCRATCH_PREFIX);
    name += std::to_string(tag);
    name += suffix;
    return name;
}

}  // namespace

bool is_scratch_name(const std::filesystem::path& file_name) {
    return is_numbered_name(file_name, SCRATCH_SUFFIX);
}

std::filesystem::path new_scratch_name() {
    return new_numbered_name(SCRATCH_SUFFIX);
}

bool is_kept_name(const std::filesystem::path& file_name) {
    return is_numbered_name(file_name, KEPT_SUFFIX);
}

std::filesystem::path new_kept_name() {
    return new_numbered_name(KEPT_SUFFIX);
}

bool is_journal_name(const std::filesystem::path& file_name) {
    return is_numbered_name(file_name, JOURNAL_SUFFIX);
}

std::filesystem::path new_journal_name() {
    return new_numbered_name(JOURNAL_SUFFIX);
}

bool is_own_file_name(const std::filesystem::path& file_name) {
    return is_scratch_name(file_name) || is_kept_name(file_name) || is_journal_name(file_name) ||
           file_name == ".veldrith.lock";
}

void park_scratch_file(ScratchFile& scratch, const std::filesystem::path& target) {
    name_scratch_file(scratch, target);
    // Some network file systems have no file identities: the file is parked all the same, as
    // the open file would have told nothing either.
    scratch.parked_identity = lasting_identity(scratch.file);
    close_file(scratch.file, target);
    scratch.parked = true;
}

std::optional<FileIdentity> scratch_identity(const ScratchFile& scratch) {
    return scratch.parked ? scratch.parked_identity : lasting_identity(scratch.file);
}

bool identifiers_last_renames(std::string_view file_system, std::uint32_t flags) {
    const std::string name = ascii_lower(std::string(file_system));
    if (name == "ntfs" || name == "refs") {
        return true;
    }
    if (name == "fat" || name == "fat12" || name == "fat16" || name == "fat32" || name == "exfat") {
        return false;
    }
    return (flags & OPENS_BY_FILE_ID) != 0;
}

}  // namespace veldrith
