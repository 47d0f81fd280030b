#include "sort_key.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>

namespace veldrith {

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void check(UErrorCode status) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(u_errorName(status));
    }
}

}  // namespace

void append_sort_key(std::string_view name, std::string& keys) {
    if (is_ascii(name)) {
        for (const char c : name) {
            keys.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    std::u16string utf16(name.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &length, name.data(),
                  static_cast<int32_t>(name.size()), &status);
    check(status);
    utf16.resize(static_cast<std::size_t>(length));

    // Lower-casing may lengthen the text (U+0130 becomes two code points).
    std::u16string lower(utf16.size() + 16, u'\0');
    status = U_ZERO_ERROR;
    length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(),
                          static_cast<int32_t>(utf16.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        u_strToLower(lower.data(), length, utf16.data(), static_cast<int32_t>(utf16.size()), "",
                     &status);
    }
    check(status);
    lower.resize(static_cast<std::size_t>(length));

    status = U_ZERO_ERROR;
    const std::size_t at = keys.size();
    keys.resize(at + lower.size() * 3);  // at most three UTF-8 bytes per UTF-16 unit
    u_strToUTF8(keys.data() + at, static_cast<int32_t>(keys.size() - at), &length, lower.data(),
                static_cast<int32_t>(lower.size()), &status);
    check(status);
    keys.resize(at + static_cast<std::size_t>(length));
}

}  // namespace veldrith
