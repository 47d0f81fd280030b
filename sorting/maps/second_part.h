// A large map read in two parts at once: the second, from a child of `entities` near the middle
// of the file, on another thread while the first reads up to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>

#include "map_loader.h"
#include "platform_files.h"

namespace veldrith::loading {

// The part of a large file from a child of `entities` on, read on a second thread while the
// first reads up to it. The first reading, once there, takes what the second made if it read the
// rest to the end; if not (the rest is malformed, the child was no child of `entities` but text
// that looked like one), it reads on alone, as if there had been no second part.
struct SecondPart {
    SecondPart(const std::filesystem::path& file_path, std::uint64_t at, std::size_t chunk)
        : path(file_path), offset(at), chunk_size(chunk) {}

    const std::filesystem::path& path;
    std::uint64_t offset;
    std::size_t chunk_size;
    // Of the file the first reading reads: the second reads the same one, or nothing (the name
    // may have been given to another file meanwhile).
    std::optional<FileIdentity> identity;
    bool decided = false;  // the first reading is past the offset: taken or not
    MapDocument document;  // what the second reading made
    std::optional<Loader> loader;
    bool read_to_end = false;
    std::jthread thread;  // last: stopped and joined before what it uses goes
};

// Readies a second part of `file` (opened at `path`; left at its start) for the reading that
// `first` loads, when one can begin near `from`: `second` then holds it, and `callbacks` ask it
// to take over where it begins.
void plan_second_part(File& file, const std::filesystem::path& path, std::uint64_t from,
                      std::size_t chunk_size, Loader& first, XmlCallbacks& callbacks,
                      std::optional<SecondPart>& second);

// Starts the second reading, once the first is inside `entities`.
void start_second_part(Loader& first);

}  // namespace veldrith::loading
