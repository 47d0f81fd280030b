// Case folded for names the system or a format compares without case (extensions, file systems,
// device names, language codes): A to Z only, whatever the user's language.
#pragma once

#include <string>

namespace veldrith {

inline std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace veldrith
