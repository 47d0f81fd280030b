// The sort run: screen a chosen file, load it, order its entity records by archetype name and
// write the export.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform_files.h"
#include "xml_reader.h"

namespace veldrith {

#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_BREAK = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_BREAK = "\n";
#endif

struct SortOptions {
    std::filesystem::path export_dir;  // empty: `export` beside the program
    std::string line_break = std::string(NATIVE_LINE_BREAK);
    std::size_t chunk_size = DEFAULT_CHUNK_SIZE;  // bytes handed to the parser at a time
};

enum class SortStatus {
    ok,
    not_xml,      // none of the markers in the first characters
    malformed,    // not well-formed XML
    no_entities,  // the root has no `entities` child
    failed,       // anything else: the file could not be read, the export not written, ...
};

struct SortOutcome {
    SortStatus status = SortStatus::ok;
    std::filesystem::path output_path;  // when ok
    std::size_t count = 0;              // sorted entities, when ok
    std::size_t kept = 0;               // entities kept in place (LOD links), when ok
    std::string description;            // malformed: the parser's words; failed: the system's
    FileProblem file_problem = FileProblem::other;  // failed: what the user can do about it
    std::string entity;        // malformed: the entity the words concern, if any
    unsigned long line = 0;    // where the document stopped being well-formed, from 1
    unsigned long column = 0;  // from 1, in characters
};

// One sort run, with its failures as data. Never throws.
SortOutcome run_sort(const std::filesystem::path& file_path, const SortOptions& options = {});

struct SortResult {
    std::filesystem::path output_path;
    std::size_t count = 0;
    std::size_t kept = 0;
};

// Where a document stops being well-formed, and why, in the language of the run.
struct XmlErrorPlace {
    unsigned long line = 0;    // from 1
    unsigned long column = 0;  // from 1, in characters
    std::string reason;
};

// How a caller shows a failed run to its user (modal boxes in the window, stderr in the
// command-line tool). Each takes a title and a text.
struct Presenter {
    std::function<void(const std::string&, const std::string&)> show_warning;
    std::function<void(const std::string&, const std::string&)> show_error;
    // An XML error: its title, its message and where. When unset, show_error shows the
    // message, a blank line and the place.
    std::function<void(const std::string&, const std::string&, const XmlErrorPlace&)>
        show_xml_error;
};

// One sort run as the user sees it: failures are shown through `presenter`, in the language
// current when the run starts, and yield nothing.
std::optional<SortResult> sort_xml_by_archetype(const std::filesystem::path& file_path,
                                                const Presenter& presenter,
                                                const SortOptions& options = {});

}  // namespace veldrith
