// The first look at a chosen file: does it begin like an XML export at all?
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform_files.h"

namespace veldrith {

inline constexpr std::size_t SCREENED_CHARACTERS = 50;

// Decodes bytes as a lenient UTF-8 text reader does: each invalid sequence is dropped, CR LF and
// a lone CR each become one LF, a byte order mark stays a character. Stops after `limit`
// characters. `at_end` says whether the bytes run to the end of the file; if not, an incomplete
// sequence at their end is left for the caller, and `consumed` tells how far decoding got.
struct LeadingText {
    std::u32string characters;
    std::size_t consumed = 0;
    bool pending_cr = false;
};
void decode_leading_text(std::string_view bytes, bool at_end, std::size_t limit, LeadingText& text);

// The first `limit` characters of the file, decoded as above. Throws FileFailure.
std::u32string read_leading_characters(const std::filesystem::path& path,
                                       std::size_t limit = SCREENED_CHARACTERS);
// The same of a file open at `path` (read from where it stands).
std::u32string read_leading_characters(File& file, const std::filesystem::path& path,
                                       std::size_t limit = SCREENED_CHARACTERS);

// Whether "<?xml", "<Item" or "<CMapData" occurs in the characters.
bool has_xml_marker(std::u32string_view characters);

}  // namespace veldrith
