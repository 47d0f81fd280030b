#include <cstdlib>

#include "user_language.h"

namespace veldrith {

std::string user_language() {
    // The order in which POSIX lets these settings decide the language of messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return language_of_locale(value);
        }
    }
    return "en";
}

}  // namespace veldrith
