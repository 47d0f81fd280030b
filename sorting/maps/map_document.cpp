#include "map_document.h"

namespace veldrith {

EditorInteger read_editor_integer(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    EditorInteger read;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    std::size_t at = begin;
    const bool negative = at < end && text[at] == '-';
    at += at < end && (text[at] == '-' || text[at] == '+') ? 1 : 0;
    if (at == end) {
        return read;
    }
    std::int64_t magnitude = 0;
    for (; at < end; ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return read;
        }
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > std::int64_t{INT32_MAX} + (negative ? 1 : 0)) {
            return read;
        }
    }
    read.value = negative ? -magnitude : magnitude;
    read.digits_begin = begin;
    read.digits_length = end - begin;
    return read;
}

}  // namespace veldrith
