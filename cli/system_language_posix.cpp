#include <clocale>
#include <cstdlib>
#include <string>

#include "system_language.h"
#include "user_language.h"

namespace veldrith {

namespace {
bool following = false;  // only the program's main hands the locale over
}

bool language_list_applies() {
    // gettext leaves LANGUAGE aside under the C locale, which is the locale when none is named.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            const std::string locale = value;
            return locale != "C" && locale != "POSIX";
        }
    }
    return false;
}

void follow_system_messages() {
    following = std::setlocale(LC_MESSAGES, "") != nullptr;
}

void match_system_messages(std::string_view language) {
    if (!following) {
        return;
    }
    if (language == "en") {
        // The system's own words, untranslated; LANGUAGE no longer applies either.
        std::setlocale(LC_MESSAGES, "C");
        return;
    }
    const char* now = std::setlocale(LC_MESSAGES, nullptr);
    if (now != nullptr && language_of_locale(now) == language) {
        return;
    }
    // Asked for by --lang against the environment: any French locale the system has.
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_BE.UTF-8", "fr_CA.UTF-8",
                             "fr_CH.UTF-8", "fr_LU.UTF-8"}) {
        if (std::setlocale(LC_MESSAGES, name) != nullptr) {
            return;
        }
    }
}

}  // namespace veldrith
