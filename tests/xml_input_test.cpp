// What the parser accepts and refuses: encodings, entities, depth.
#include "test_support.h"

namespace veldrith::test {
namespace {

std::string map_with_name(std::string_view prolog, std::string_view name) {
    return std::string(prolog) + "<CMapData><entities><Item><archetypeName>" + std::string(name) +
           "</archetypeName></Item></entities></CMapData>";
}

std::string expected_with_name(std::string_view name) {
    return "<?xml version='1.0' encoding='UTF-8'?>\n<CMapData>\n  <entities>\n    <Item>\n"
           "      <archetypeName>" +
           std::string(name) + "</archetypeName>\n    </Item>\n  </entities>\n</CMapData>";
}

SortOptions lf_options() {
    SortOptions options;
    options.line_break = "\n";
    return options;
}

using XmlInput = ScratchDir;

TEST_F(XmlInput, DeclaredEncodingsAreDecoded) {
    struct Case {
        const char* encoding;
        const char* raw;
        const char* utf8;
    };
    for (const Case& c : {
             Case{"windows-1252", "\x80\x9C", "\xE2\x82\xAC\xC5\x93"},  // euro sign, oe
             Case{"ISO-8859-15", "\xA4\xBD", "\xE2\x82\xAC\xC5\x93"},
             Case{"ISO-8859-1", "\xE9\x80", "\xC3\xA9\xC2\x80"},
             Case{"KOI8-R", "\xC1", "\xD0\xB0"},
             Case{"US-ASCII", "abc", "abc"},
             Case{"UTF-8", "\xC3\xA9", "\xC3\xA9"},
         }) {
        SCOPED_TRACE(c.encoding);
        const std::string prolog =
            std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>";
        const SortedBytes sorted = sort_bytes(dir, map_with_name(prolog, c.raw), lf_options());
        ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.description;
        EXPECT_EQ(sorted.output, expected_with_name(c.utf8));
    }
}

TEST_F(XmlInput, EncodingsThatCannotBeServedAreXmlErrors) {
    for (const char* encoding : {"x-no-such-encoding", "Shift_JIS", "UTF-7", "IBM037"}) {
        const std::string prolog =
            std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
        EXPECT_EQ(sort_bytes(dir, map_with_name(prolog, "a")).outcome.status, SortStatus::malformed)
            << encoding;
    }
}

TEST_F(XmlInput, NoEntityReadsAnotherFileOrVanishes) {
    write_bytes(dir / "secret.txt", "SECRET");
    write_bytes(dir / "local.dtd", "<!ENTITY fromdtd 'SECRET'>");
    const std::string secret_uri = "file://" + (dir / "secret.txt").generic_string();
    struct Case {
        const char* name;
        std::string document;
        SortStatus status;
    };
    const std::vector<Case> cases = {
        {"external entity by file name",
         map_with_name("<!DOCTYPE CMapData [<!ENTITY e SYSTEM 'secret.txt'>]>", "&e;"),
         SortStatus::malformed},
        {"external entity by URI",
         map_with_name("<!DOCTYPE CMapData [<!ENTITY e SYSTEM '" + secret_uri + "'>]>", "&e;"),
         SortStatus::malformed},
        {"entity from an external DTD, which is not read",
         map_with_name("<!DOCTYPE CMapData SYSTEM 'local.dtd'>", "&fromdtd;"),
         SortStatus::malformed},
        {"undeclared entity beside an external DTD, in an attribute",
         "<!DOCTYPE CMapData SYSTEM 'local.dtd'><CMapData><entities><Item a='x&fromdtd;'>"
         "<archetypeName>a</archetypeName></Item></entities></CMapData>",
         SortStatus::malformed},
        {"undeclared entity after a parameter entity reference",
         map_with_name("<!DOCTYPE CMapData [<!ENTITY % p SYSTEM 'local.dtd'> %p;]>", "&fromdtd;"),
         SortStatus::malformed},
        {"internal entity in an attribute beside an external DTD",
         "<!DOCTYPE CMapData SYSTEM 'local.dtd' [<!ENTITY i 'in'>]><CMapData><entities>"
         "<Item a='&i;&amp;&#65;'><archetypeName>a</archetypeName></Item></entities></CMapData>",
         SortStatus::ok},
        {"expansion bomb",
         map_with_name("<!DOCTYPE CMapData [<!ENTITY a 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>"
                       "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
                       "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
                       "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
                       "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>"
                       "<!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
                       "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'>]>",
                       "&g;"),
         SortStatus::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SortedBytes sorted = sort_bytes(dir, "<?xml version='1.0'?>" + c.document);
        EXPECT_EQ(sorted.outcome.status, c.status) << sorted.outcome.description;
        EXPECT_EQ(sorted.output.find("SECRET"), std::string::npos);
    }
}

TEST_F(XmlInput, MalformedDocumentsReportWhere) {
    const SortedBytes sorted = sort_bytes(
        dir, "<?xml version='1.0'?>\n<CMapData>\n  <entities>\xFF</entities>\n</CMapData>");
    EXPECT_EQ(sorted.outcome.status, SortStatus::malformed);
    EXPECT_EQ(sorted.outcome.line, 3u);
    EXPECT_EQ(sorted.outcome.column, 12u);
    EXPECT_FALSE(sorted.outcome.description.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "export"));
}

// Nothing recurses with the depth: a file nested 100,000 levels deep is sorted.
TEST_F(XmlInput, DeepNestingIsSorted) {
    constexpr int depth = 100000;
    std::string input =
        "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
        "<Item><archetypeName>a</archetypeName>";
    for (int i = 0; i < depth; ++i) {
        input += "<x>.";  // text that is not white space keeps the output linear in size
    }
    for (int i = 0; i < depth; ++i) {
        input += "</x>.";
    }
    const std::string nest = input.substr(input.find("<x>"));
    input += "</Item></entities></CMapData>";
    const SortedBytes sorted = sort_bytes(dir, input, lf_options());
    ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.description;
    EXPECT_EQ(
        sorted.output,
        "<?xml version='1.0' encoding='UTF-8'?>\n<CMapData>\n  <entities>\n    <Item>\n"
        "      <archetypeName>a</archetypeName>\n      " +
            nest +
            "</Item>\n    <Item>\n"
            "      <archetypeName>b</archetypeName>\n    </Item>\n  </entities>\n</CMapData>");
}

TEST_F(XmlInput, DeepIndentedNestingIsLaidOut) {
    constexpr int depth = 2000;
    std::string input = "<CMapData><entities/>";
    std::string expected = "<?xml version='1.0' encoding='UTF-8'?>\n<CMapData>\n  <entities />";
    for (int i = 1; i <= depth; ++i) {
        input += "\n <x>";
        expected += "\n" + std::string(2 * i, ' ') + "<x>";
    }
    expected.replace(expected.size() - 3, 3, "<x />");
    for (int i = depth - 1; i >= 1; --i) {
        input += "</x>\n";
        expected += "\n" + std::string(2 * i, ' ') + "</x>";
    }
    input += "</x></CMapData>";
    expected += "\n</CMapData>";
    const SortedBytes sorted = sort_bytes(dir, input, lf_options());
    ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.description;
    EXPECT_EQ(sorted.output, expected);
}

}  // namespace
}  // namespace veldrith::test
