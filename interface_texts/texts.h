// The interface texts in French and English, and the language currently shown.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "path_text.h"

namespace veldrith {

// The texts of one language, by key ("app_title", "err_xml_msg", ...).
using TextSet = std::map<std::string, std::string, std::less<>>;

// Language code ("fr", "en") to its text set. Both sets have the same keys.
extern const std::map<std::string, TextSet, std::less<>> texts;

// Every table of texts is read through this: the entry under `key` (a text's key in a language's
// texts, or a language's code in `texts` or `counted_texts`). Throws std::out_of_range naming the
// key when the table has none.
template <class Table>
const typename Table::mapped_type& text_at(const Table& table, std::string_view key) {
    const auto found = table.find(key);
    if (found == table.end()) {
        throw std::out_of_range("no text under the key \"" + std::string(key) + "\"");
    }
    return found->second;
}

// The language shown now; "fr" at every start. Only the language switch writes it.
extern std::string CURRENT_LANG;

// Texts that are the same in both languages.
inline constexpr std::string_view ERROR_TITLE = "Error";
inline constexpr std::string_view FILE_FILTER_LABEL = "CodeWalker XML";
inline constexpr std::string_view FILE_FILTER_PATTERNS = "*.xml *.ymap";
inline constexpr std::string_view DISPLAY_PATH_PREFIX = ".../export/";
inline constexpr std::string_view INITIAL_LANG_CAPTION = "🇬🇧 English";

// The text set of CURRENT_LANG.
const TextSet& current_texts();

// ".../export/" followed by the output file's name, whatever folder the program lies in.
std::string display_path(const std::filesystem::path& output_path);

// The `success` text with {count} and {path} (the export as it is shown: display_path in the
// window, the real path on the command line) filled in; then the `held` line when entities were
// held in place, and the `relinked` line when LOD links were rewritten.
std::string success_text(std::string_view language, std::size_t count, std::string_view shown_path,
                         std::size_t held = 0, std::size_t relinked = 0);

// One sorted file of a set, as the command line reports it: the `file_sorted` text, then the
// `file_held` and `file_relinked` parts when there are such entities or links.
std::string file_sorted_text(std::string_view language, std::string_view file, std::size_t count,
                             std::string_view export_path, std::size_t held, std::size_t relinked);

// The line that ends a set's run on the command line.
std::string set_summary_text(std::string_view language, std::size_t sorted, std::size_t failed,
                             std::size_t skipped, std::size_t held, std::size_t relinked);

// The window's result after a set: `set_result`, or `set_stopped` when some files were not
// written; then the `held` and `relinked` lines, as after one file.
std::string set_result_text(std::string_view language, std::size_t sorted, std::size_t failed,
                            std::size_t cancelled, std::size_t held, std::size_t relinked);

// The line that ends a check.
std::string check_summary_text(std::string_view language, std::size_t maps, std::size_t errors,
                               std::size_t notes);

// What --help prints: the usage lines, then the help with {export} (the default export folder,
// as it is shown) filled in.
std::string help_text(std::string_view language, std::string_view export_dir);

// `text` after `label`, as the language separates them ("FILE : text" in French).
std::string labelled_text(std::string_view language, std::string_view label, std::string_view text);

// Where a document stops being well-formed (line and column from 1) and why, as the XML error
// box's last line.
std::string xml_error_place(const TextSet& set, unsigned long line, unsigned long column,
                            std::string_view reason);

// A placeholder ("{count}") and its value.
using Placeholder = std::pair<std::string_view, std::string_view>;

// `text` with each {placeholder} replaced by its value, in one pass: what a value holds is never
// taken for a placeholder. Braces around anything else stay as they are.
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values);
inline std::string fill_placeholders(std::string_view text,
                                     std::initializer_list<Placeholder> values) {
    return fill_placeholders(text, std::span<const Placeholder>(values.begin(), values.size()));
}

// The text under `key` with each {placeholder} replaced by its value.
std::string filled_text(
    const TextSet& set, std::string_view key,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace veldrith
