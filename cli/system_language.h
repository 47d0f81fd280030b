// The run's language as the user names it (--lang, the environment), and the language of the
// reasons the system gives (a file not found...), kept the same where the system allows.
#pragma once

#include <string>
#include <string_view>

namespace veldrith {

// The program's language that `asked` names: "fr" for "fr", "FR", "fr_FR", "fr-CA",
// "fr_FR.UTF-8"..., "en" likewise; empty for a language the program does not speak.
std::string language_code(std::string_view asked);

// The first entry of a colon-separated list of languages ("de:fr_FR:en", as in LANGUAGE) that
// the program speaks; empty when there is none.
std::string first_listed_language(std::string_view list);

// The language of a run that names none: the first LANGUAGE entry the program speaks, where the
// system lets LANGUAGE decide (as gettext does: not under the C locale), else the user's.
std::string environment_language();

// Whether LANGUAGE decides the language of messages on this system now.
bool language_list_applies();

// From now on, the system's own reasons follow the user's language settings (the messages
// category of the locale only: numbers and everything else stay as in the C locale). Called by
// the program's main before any other thread starts; nothing else changes the locale.
void follow_system_messages();

// When follow_system_messages was called: the system's reasons in `language` too, where the
// system has them.
void match_system_messages(std::string_view language);

}  // namespace veldrith
