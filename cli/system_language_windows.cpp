#include "system_language.h"

namespace veldrith {

// Windows words its reasons (FormatMessage) in the user's interface language, and its C runtime
// has no messages category to set.

bool language_list_applies() {
    return true;
}

void follow_system_messages() {}

void match_system_messages(std::string_view) {}

}  // namespace veldrith
