// Why a document is not well-formed, in the user's language.
#pragma once

#include <string>
#include <string_view>

namespace veldrith {

// The parser's English description of an XML error (or a refusal of the reader's own) in
// `language`, naming `entity` when there is one. Descriptions without a translation stay
// in English.
std::string xml_reason(std::string_view language, std::string_view english,
                       std::string_view entity = {});

}  // namespace veldrith
