// How a map is read: the options a reading takes, apart from what it reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xml_reader.h"

namespace veldrith {

#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_BREAK = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_BREAK = "\n";
#endif

inline constexpr std::uint64_t DEFAULT_TWO_PARTS_FROM_SIZE = std::uint64_t{8} << 20;

// How a map is read: what is made of it besides its records, and what the reading may use.
struct LoadOptions {
    std::string line_break = std::string(NATIVE_LINE_BREAK);  // of the layout
    std::size_t chunk_size = DEFAULT_CHUNK_SIZE;  // bytes handed to the parser at a time
    // Whether the document is laid out into `bytes`; a check only reads the records.
    bool lay_out = true;
    // Whether a map whose root names a parent map is laid out; if not, it is read for its records
    // only, from there on (a set reads such maps again before writing them).
    bool lay_out_child_map = true;
    bool record_details = false;  // fill `details`, `names` and the root fields' places
    // A core is free beside this reading: a large map is read in two parts at once, the second
    // from a child of `entities` at or past `second_part_search` (UINT64_MAX: the middle of the
    // file), when the file is at least `two_parts_from_size` bytes; failing that, a large layout
    // has its memory readied there.
    bool spare_core = false;
    std::uint64_t two_parts_from_size = DEFAULT_TWO_PARTS_FROM_SIZE;
    std::uint64_t second_part_search = UINT64_MAX;
    bool take_digest = false;  // fill `digest` from the bytes read
    // When set, the reading stops soon after it is (see XmlCallbacks::cancel).
    const std::atomic<bool>* cancel = nullptr;
};

}  // namespace veldrith
