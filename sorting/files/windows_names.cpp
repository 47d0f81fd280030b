#include "windows_names.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "ascii_case.h"
#include "path_text.h"

namespace veldrith {

bool reserved_by_windows(const std::filesystem::path& name) {
    const std::string text = path_text(name);  // UTF-8
    if (text.empty() || text == "." || text == "..") {
        return false;  // not names of their own
    }
    if (text.back() == '.' || text.back() == ' ') {
        return true;  // Win32 drops them: the name it reaches is another one
    }
    // A device name is what comes before the first dot, spaces at its end left out
    // ("nul .txt" is NUL too).
    std::string base = text.substr(0, text.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    base = ascii_lower(std::move(base));
    constexpr std::array<std::string_view, 6> devices{"con", "prn",    "aux",
                                                      "nul", "conin$", "conout$"};
    for (const std::string_view device : devices) {
        if (base == device) {
            return true;
        }
    }
    if (!base.starts_with("com") && !base.starts_with("lpt")) {
        return false;
    }
    const std::string_view number = std::string_view(base).substr(3);
    // 1 to 9, or the superscripts ¹ ² ³ (U+00B9, U+00B2, U+00B3 in UTF-8).
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\u00B9" ||
           number == "\u00B2" || number == "\u00B3";
}

}  // namespace veldrith
