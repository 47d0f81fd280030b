// The first-50-characters screen, at its boundaries.
#include <gtest/gtest.h>

#include "screening.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

std::u32string decode(std::string_view bytes) {
    LeadingText text;
    decode_leading_text(bytes, true, 1000, text);
    return text.characters;
}

TEST(Decoding, DropsInvalidSequencesAsTheirMaximalSubparts) {
    struct Case {
        const char* bytes;
        std::u32string expected;
    };
    for (const Case& c : {
             Case{"a\xFF"
                  "b",
                  U"ab"},
             Case{"\xE2\x82"
                  "A",
                  U"A"},  // truncated, then a character
             Case{"\xED\xA0\x80"
                  "A",
                  U"A"},                     // a surrogate
             Case{"\xC0\x80\xC1\xBF", U""},  // overlong forms
             Case{"\xF4\x90\x80\x80", U""},  // beyond U+10FFFF
             Case{"\xF0\x9F\x87\xAC\xC3\xA9", U"\U0001F1EC\u00E9"},
             Case{"A\xE2\x82", U"A"},                  // cut off by the end of the file
             Case{"\xEF\xBB\xBF<", U"\uFEFF<"},        // a BOM is a character
             Case{"a\r\nb\rc\n\r\n", U"a\nb\nc\n\n"},  // CR LF and lone CR become LF
             Case{"\r\xFF\n", U"\n"},                  // the dropped byte does not split CR LF
         }) {
        EXPECT_EQ(decode(c.bytes), c.expected) << c.bytes;
    }
}

using Screening = ScratchDir;

TEST_F(Screening, MarkerMustEndWithinFiftyCharacters) {
    // Just under the chunk size read at a time, so that sequences straddle two reads.
    const std::string junk(4095, '\xFF');
    struct Case {
        const char* name;
        std::string bytes;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"ends at 50", repeat(" ", 45) + "<Item", true},
        {"ends at 51", repeat(" ", 46) + "<Item", false},
        {"two-byte characters, 50", repeat("\xC3\xA9", 41) + "<CMapData", true},
        {"two-byte characters, 51", repeat("\xC3\xA9", 42) + "<CMapData", false},
        {"CR LF counts once, 50", repeat("\r\n", 45) + "<?xml", true},
        {"CR LF counts once, 51", repeat("\r\n", 46) + "<?xml", false},
        {"lone CR counts once", repeat("\r", 45) + "<?xml", true},
        {"BOM is a character, 50", "\xEF\xBB\xBF" + repeat(" ", 44) + "<Item", true},
        {"BOM is a character, 51", "\xEF\xBB\xBF" + repeat(" ", 45) + "<Item", false},
        {"invalid bytes are not counted", repeat("\xFF", 5000) + "<?xml", true},
        {"CR LF across reads, 50", junk + "\r\n" + repeat(" ", 44) + "<Item", true},
        {"CR LF across reads, 51", junk + "\r\n" + repeat(" ", 45) + "<Item", false},
        {"character across reads, 51", junk + "\xC3\xA9" + repeat(" ", 45) + "<Item", false},
        {"markers are case-sensitive", "<?XML <item <cmapdata", false},
        {"empty file", "", false},
        {"UTF-16", std::string("\xFF\xFE<\0?\0x\0m\0l\0", 12), false},
    };
    for (const Case& c : cases) {
        write_bytes(dir / "input", c.bytes);
        EXPECT_EQ(has_xml_marker(read_leading_characters(dir / "input")), c.passes) << c.name;
    }
}

TEST_F(Screening, UnreadableFileIsAnError) {
    EXPECT_EQ(file_failure_code([&] { read_leading_characters(dir / "missing"); }),
              system_code(MISSING_FILE));
    EXPECT_EQ(file_failure_code([&] { read_leading_characters(dir); }),  // a folder
              system_code(FOLDER_READ_AS_FILE));
}

}  // namespace
}  // namespace veldrith::test
