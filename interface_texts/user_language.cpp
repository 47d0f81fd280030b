#include "user_language.h"

namespace veldrith {

std::string language_of_locale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    return language == "fr" ? "fr" : "en";
}

}  // namespace veldrith
