#include "path_text.h"

#include <cstddef>
#include <string_view>

namespace veldrith {

namespace {

[[maybe_unused]] void append_utf8(std::string& text, char32_t c) {  // paths in UTF-16 only
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A path's own characters as UTF-8: bytes as they are; UTF-16 decoded, a lone surrogate (which
// Windows allows in names) written as U+FFFD, where the library's conversion would throw.
template <class Char>
std::string native_text(std::basic_string_view<Char> native) {
    static_assert(sizeof(Char) == 1 || sizeof(Char) == 2);
    if constexpr (sizeof(Char) == 1) {
        return std::string(native.begin(), native.end());
    } else {
        constexpr char32_t REPLACEMENT = 0xFFFD;
        std::string text;
        text.reserve(native.size());
        for (std::size_t at = 0; at < native.size(); ++at) {
            const auto unit = static_cast<char32_t>(native[at]);
            if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < native.size()) {
                const auto low = static_cast<char32_t>(native[at + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    ++at;
                    continue;
                }
            }
            append_utf8(text, unit >= 0xD800 && unit < 0xE000 ? REPLACEMENT : unit);
        }
        return text;
    }
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    std::filesystem::path shown(path);
    shown.make_preferred();
    return native_text(std::basic_string_view<std::filesystem::path::value_type>(shown.native()));
}

}  // namespace veldrith
