#include <windows.h>

#include "user_language.h"

namespace veldrith {

std::string user_language() {
    // The language of the user's Windows interface, whatever the format settings say.
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH ? "fr" : "en";
}

}  // namespace veldrith
