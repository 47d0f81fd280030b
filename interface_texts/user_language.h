// The language of the user's system, for programs that follow it (the command line does; the
// window starts in French whatever the system). One implementation file per platform.
#pragma once

#include <string>
#include <string_view>

namespace veldrith {

// "fr" when the user's language is French, "en" otherwise. POSIX systems: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty; Windows: the user's interface
// language.
std::string user_language();

// The language a POSIX locale name stands for: "fr" for "fr", "fr_FR.UTF-8", "fr_CA@euro"...;
// "en" for anything else ("C", "POSIX", "en_GB.UTF-8", "frisian", "").
std::string language_of_locale(std::string_view locale);

}  // namespace veldrith
