#include "screening.h"

#include <array>

#include "platform_files.h"

namespace veldrith {

namespace {

struct Utf8Step {
    std::size_t length;  // 0: the sequence may go on past the end of the bytes
    bool valid;
    char32_t code_point;
};

// One step of UTF-8 decoding. An invalid sequence is dropped as its maximal subpart, so that a
// byte that can start a character is never swallowed by the error before it.
Utf8Step next_utf8(const unsigned char* bytes, std::size_t size) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        return {1, true, lead};
    }
    std::size_t trail = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false, 0};
    }
    char32_t code_point = lead & (0x3F >> trail);
    for (std::size_t i = 1; i <= trail; ++i) {
        if (i >= size) {
            return {0, false, 0};
        }
        const unsigned char byte = bytes[i];
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) {
            return {i, false, 0};
        }
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {trail + 1, true, code_point};
}

}  // namespace

void decode_leading_text(std::string_view bytes, bool at_end, std::size_t limit,
                         LeadingText& text) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size() && text.characters.size() < limit) {
        Utf8Step step = next_utf8(data + at, bytes.size() - at);
        if (step.length == 0) {
            if (!at_end) {
                break;
            }
            step.length = bytes.size() - at;  // cut off by the end of the file: dropped
        }
        at += step.length;
        if (!step.valid) {
            continue;
        }
        const bool after_cr = text.pending_cr;
        text.pending_cr = step.code_point == U'\r';
        if (step.code_point == U'\n' && after_cr) {
            continue;  // second half of CR LF
        }
        text.characters.push_back(step.code_point == U'\r' ? U'\n' : step.code_point);
    }
    text.consumed = at;
}

std::u32string read_leading_characters(const std::filesystem::path& path, std::size_t limit) {
    File file = open_for_reading(path);
    return read_leading_characters(file, path, limit);
}

std::u32string read_leading_characters(File& file, const std::filesystem::path& path,
                                       std::size_t limit) {
    LeadingText text;
    std::array<char, 4096> chunk{};
    std::string pending;
    while (text.characters.size() < limit) {
        const std::size_t read = read_some(file, chunk.data(), chunk.size(), path);
        const bool at_end = read == 0;
        pending.append(chunk.data(), read);
        decode_leading_text(pending, at_end, limit, text);
        pending.erase(0, text.consumed);
        if (at_end) {
            break;
        }
    }
    return std::move(text.characters);
}

bool has_xml_marker(std::u32string_view characters) {
    for (const std::u32string_view marker : {U"<?xml", U"<Item", U"<CMapData"}) {
        if (characters.find(marker) != std::u32string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace veldrith
