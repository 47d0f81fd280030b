// Reads one XML file with expat and reports its elements and character data.
//
// Names pass through exactly as written (no namespace processing). The document's own encoding
// declaration is honoured: expat's built-in encodings, and every single-byte character set ICU
// knows. Internal entities are expanded; any entity reference that cannot be expanded is an
// error, and nothing outside the file (external entities, external DTDs) is ever read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform_files.h"

namespace veldrith {

class ContentDigest;

// A place in a document, as an editor shows it: line and column counted from 1, the column in
// characters.
struct XmlPlace {
    unsigned long line = 0;
    unsigned long column = 0;
};

// Called for each event, in document order. Callbacks may throw; parsing then stops and the
// exception reaches the caller of read_xml_file.
struct XmlCallbacks {
    void* user = nullptr;
    void (*start_element)(void* user, const char* name, const char** attributes) = nullptr;
    void (*end_element)(void* user, const char* name) = nullptr;
    void (*characters)(void* user, const char* data, int length) = nullptr;
    // When set, holds the place of each start tag while start_element runs (finding places
    // costs time, so only readers that report them ask).
    XmlPlace* start_place = nullptr;
    // When set, takes in every byte of the file as it is read.
    ContentDigest* digest = nullptr;
    // Another reader may be reading the file from `hand_over_at` on (see read_xml_file_from).
    // At the first start tag at or past that byte, `hand_over` is asked whether it takes over
    // there; `exact` when the tag begins at that byte and nothing read so far changes how the
    // rest reads (the file is UTF-8 and declares no DTD). If it does, the start tag is not
    // reported and the reading ends there.
    std::uint64_t hand_over_at = UINT64_MAX;
    bool (*hand_over)(void* user, bool exact) = nullptr;
    // When set, looked at between two chunks: once it is, the reading stops with
    // ReadingCancelled, so that a large file's Cancel is not kept waiting for its end.
    const std::atomic<bool>* cancel = nullptr;
};

// Thrown by a reading cancelled through XmlCallbacks::cancel.
struct ReadingCancelled : std::exception {
    const char* what() const noexcept override { return "the reading was cancelled"; }
};

enum class XmlStatus { ok, malformed };

// Where and why a document is not well-formed: one record from the parser to the user.
struct XmlError {
    std::string message;       // the parser's words (or the reader's own refusal), in English
    std::string entity;        // the entity it concerns, when there is one
    unsigned long line = 0;    // where, counted from 1
    unsigned long column = 0;  // counted from 1, in characters, as an editor shows them
};

struct XmlReadResult {
    XmlStatus status = XmlStatus::ok;
    XmlError error;  // when malformed
};

inline constexpr std::size_t DEFAULT_CHUNK_SIZE = std::size_t{256} << 10;

// Feeds `file` (opened at `path`) to the parser from where it stands, `chunk_size` bytes at a
// time. Throws FileFailure when the file cannot be read and std::bad_alloc when memory runs out.
XmlReadResult read_xml_file(File file, const std::filesystem::path& path, std::size_t chunk_size,
                            const XmlCallbacks& callbacks);

// The largest offset from which a second reader may take over (the parser's places are narrower
// on some systems).
std::uint64_t largest_hand_over_offset();

// Reads a UTF-8 file (`file`, opened at `path`) from `offset` on, as if the start tags `open_tags`
// (a root and what stands open inside it, without attributes) came just before: an element starts
// at `offset`, and events from there on are reported. True when the rest of the document is
// well-formed; false when it is not, or when `stop` is requested. Throws as read_xml_file does.
bool read_xml_file_from(File file, const std::filesystem::path& path, std::uint64_t offset,
                        std::string_view open_tags, std::size_t chunk_size,
                        const XmlCallbacks& callbacks, std::stop_token stop);

}  // namespace veldrith
