// Sort keys and the order they give.
#include "archetype_order.h"
#include "sort_key.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

TEST(SortKey, FullLowerCaseWithoutLocale) {
    struct Case {
        const char* name;
        const char* key;
    };
    for (const Case& c : {
             Case{"Prop_A1", "prop_a1"},
             Case{"\xC3\x89"
                  "COLE",
                  "\xC3\xA9"
                  "cole"},                                  // ÉCOLE
             Case{"\xC4\xB0", "i\xCC\x87"},                 // İ: i and a combining dot
             Case{"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82"},  // ΑΣ: final sigma
             Case{"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ: not final
             Case{"\xC3\x9F", "\xC3\x9F"},                  // ß stays
             Case{"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, beyond U+FFFF
             Case{"I", "i"},                                // not Turkish dotless i
         }) {
        std::string key;
        append_sort_key(c.name, key);
        EXPECT_EQ(key, c.key) << c.name;
    }
}

using Order = ScratchDir;

// The names as they come out of a sort of `names`, read back from the export.
std::vector<std::string> sorted_names(const std::filesystem::path& dir,
                                      const std::vector<std::string>& names) {
    std::string input = "<CMapData><entities>";
    for (const std::string& name : names) {
        input += "<Item><archetypeName>" + name + "</archetypeName></Item>";
    }
    input += "</entities></CMapData>";
    const SortedBytes sorted = sort_bytes(dir, input);
    EXPECT_EQ(sorted.outcome.status, SortStatus::ok);
    std::vector<std::string> order;
    const std::string open = "<archetypeName>";
    for (auto at = sorted.output.find(open); at != std::string::npos;
         at = sorted.output.find(open, at + 1)) {
        const auto begin = at + open.size();
        order.push_back(sorted.output.substr(begin, sorted.output.find('<', begin) - begin));
    }
    return order;
}

TEST_F(Order, CodePointOrderStableAndPrefixFirst) {
    struct Case {
        const char* what;
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"prefix first, digit before underscore before letter",
         {"propa", "prop_a", "prop1", "prop"},
         {"prop", "prop1", "prop_a", "propa"}},
        {"equal keys keep document order",
         {"b", "B2", "B", "b2", "b"},
         {"b", "B", "b", "B2", "b2"}},
        {"code points beyond U+FFFF after U+FFFD, unlike UTF-16 order",
         {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xEF\xBD\x9A"},
         {"\xEF\xBD\x9A", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}},
        {"accented letters after z",
         {"\xC3\xA9t\xC3\xA9", "Ecole", "zoo"},
         {"Ecole", "zoo", "\xC3\xA9t\xC3\xA9"}},
        {"white space is part of the name", {"a", " b", "a "}, {" b", "a", "a "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sorted_names(dir, c.input), c.expected) << c.what;
    }
}

// Long runs of equal keys (past the few that any sort keeps in order by chance) stay in
// document order.
TEST_F(Order, ManyEqualKeysKeepDocumentOrder) {
    const std::vector<std::string> spellings = {"ab", "AB", "Ab", "aB", "aa", "AA", "Aa"};
    std::vector<std::string> input;
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (std::size_t i = 0; i < 300; ++i) {
        const std::string& name = spellings[(i * 5 + i / 7) % spellings.size()];
        input.push_back(name);
        (name[1] == 'a' || name[1] == 'A' ? first : second).push_back(name);
    }
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(sorted_names(dir, input), first);
}

}  // namespace
}  // namespace veldrith::test
