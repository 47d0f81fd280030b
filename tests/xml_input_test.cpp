// What the parser accepts and refuses: encodings, entities, depth.
#include <expat.h>

#include <algorithm>

#include "test_support.h"
#include "xml_reasons.h"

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
    options.reading.line_break = "\n";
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
             Case{"IBM437", "\x82\x7F", "\xC3\xA9\x7F"},  // DEL stays DEL, not U+001A
             // TIS-620 itself, not windows-874: 0x85 is the C1 control NEL, not an ellipsis.
             Case{"TIS-620", "\xA1\x85", "\xE0\xB8\x81\xC2\x85"},
             Case{"UTF-8", "\xC3\xA9", "\xC3\xA9"},
             // Other names ICU gives UTF-8, with characters of every length.
             Case{"utf8", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80",
                  "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
             Case{"cp1208", "\xC3\xA9", "\xC3\xA9"},
         }) {
        SCOPED_TRACE(c.encoding);
        const std::string prolog =
            std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>";
        const SortedBytes sorted = sort_bytes(dir, map_with_name(prolog, c.raw), lf_options());
        ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.failure;
        EXPECT_EQ(sorted.output, expected_with_name(c.utf8));
    }
}

TEST_F(XmlInput, EncodingsThatCannotBeServedAreXmlErrors) {
    struct Case {
        const char* encoding;
        const char* name;
    };
    for (const Case& c :
         {Case{"x-no-such-encoding", "a"}, Case{"Shift_JIS", "a"}, Case{"UTF-7", "a"},
          Case{"IBM037", "a"},
          // Bytes the character set leaves unassigned, never private-use text.
          Case{"TIS-620", "\xDE"}, Case{"TIS-620", "\xA0"}, Case{"windows-874", "\xDE"},
          // Under another name of UTF-8, the same rules: no overlong forms, no surrogates.
          Case{"utf8", "\xC0\xAF"}, Case{"utf8", "\xED\xA0\x80"}, Case{"utf8", "\xF4\x90\x80\x80"},
          Case{"utf8", "\xE6\x97"}}) {
        const std::string prolog =
            std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>";
        EXPECT_EQ(sort_bytes(dir, map_with_name(prolog, c.name)).outcome.status,
                  SortStatus::malformed)
            << c.encoding << " " << c.name;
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
        {"undeclared entity inside a declared one, in an attribute beside an external DTD",
         "<!DOCTYPE CMapData SYSTEM 'x.dtd' [<!ENTITY a '[&b;]'>]><CMapData><entities>"
         "<Item k='&a;'><archetypeName>a</archetypeName></Item></entities></CMapData>",
         SortStatus::malformed},
        {"undeclared entity in an attribute default beside an external DTD",
         "<!DOCTYPE CMapData SYSTEM 'x.dtd' [<!ATTLIST Item k CDATA '&b;'>]><CMapData><entities>"
         "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>",
         SortStatus::malformed},
        {"entities that name each other in any order beside an external DTD",
         "<!DOCTYPE CMapData SYSTEM 'x.dtd' [<!ENTITY a '[&b;]'><!ENTITY b 'x'>"
         "<!ATTLIST Item k CDATA '&a;&#38;#38;'>]><CMapData><entities>"
         "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>",
         SortStatus::ok},
        {"forward reference in an attribute default beside an external DTD",
         "<!DOCTYPE CMapData SYSTEM 'x.dtd' [<!ATTLIST Item k CDATA \"[&b;]\"><!ENTITY b 'x'>]>"
         "<CMapData><entities><Item><archetypeName>a</archetypeName></Item></entities></CMapData>",
         SortStatus::malformed},
        {"forward reference through an entity in an attribute default",
         "<!DOCTYPE CMapData SYSTEM 'x.dtd' [<!ENTITY a '[&b;]'><!ATTLIST Item k CDATA '&a;'>"
         "<!ENTITY b 'x'>]><CMapData><entities><Item><archetypeName>a</archetypeName></Item>"
         "</entities></CMapData>",
         SortStatus::malformed},
        {"undeclared entity in a default that a parameter entity brings",
         "<!DOCTYPE CMapData SYSTEM 'x.dtd' [<!ENTITY % p \"<!ATTLIST Item k CDATA '&b;'>\"> %p;]>"
         "<CMapData><entities><Item><archetypeName>a</archetypeName></Item></entities></CMapData>",
         SortStatus::malformed},
        {"declarations after an internal parameter entity count",
         map_with_name(
             "<!DOCTYPE CMapData [<!ENTITY % p ''> %p; <!ENTITY d 'x'> <!ENTITY c '&d;'>]>", "a"),
         SortStatus::ok},
        {"an entity declared through parameter entities",
         map_with_name("<!DOCTYPE CMapData [<!ENTITY % xx '&#37;zz;'>"
                       "<!ENTITY % zz '&#60;!ENTITY tricky \"error-prone\" >'> %xx;]>",
                       "&tricky;"),
         SortStatus::ok},
        {"a system literal is no reference",
         map_with_name("<!DOCTYPE CMapData SYSTEM 'x.dtd' [<!NOTATION viewer SYSTEM 'v?a=1&b;'>]>",
                       "a"),
         SortStatus::ok},
        {"an XML declaration in a parameter entity",
         map_with_name(
             "<!DOCTYPE CMapData [<!ENTITY % e \"<?xml version='1.0' encoding='UTF-8'?>\"> %e;]>",
             "a"),
         SortStatus::malformed},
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
        EXPECT_EQ(sorted.outcome.status, c.status) << sorted.outcome.failure;
        EXPECT_EQ(sorted.output.find("SECRET"), std::string::npos);
    }
}

// Where a broken document stops, as an editor counts: lines and characters from 1.
TEST_F(XmlInput, MalformedDocumentsReportWhere) {
    // Long enough that its error lies in the last of several parser chunks.
    std::string large = "<CMapData>\n<entities>\n";
    while (large.size() < 3 * DEFAULT_CHUNK_SIZE) {
        large += "<Item><archetypeName>n</archetypeName></Item>\n";
    }
    const auto large_lines =
        static_cast<unsigned long>(std::count(large.begin(), large.end(), '\n'));
    large += "</entities>\n</CMapDat>";
    struct Case {
        const char* name;
        std::string input;
        unsigned long line, column;
        std::string reason;  // the parser's words, and the entity when one is named
    };
    const std::vector<Case> cases = {
        {"invalid byte",
         "<?xml version='1.0'?>\n<CMapData>\n  <entities>\xFF</entities>\n</CMapData>", 3, 13,
         "not well-formed (invalid token)"},
        {"two- and three-byte characters before",
         "<CMapData>\n<entities>\xC3\xA9\xE6\x97\xA5\x01</entities></CMapData>", 2, 13,
         "not well-formed (invalid token)"},
        {"a four-byte character before", "<CMapData>\xF0\x9F\x98\x80<b></CMapData>", 1, 17,
         "mismatched tag"},
        {"CR LF line ends", "<CMapData>\r\n<entities>\r\n<Item>\r\n</entities>", 4, 3,
         "mismatched tag"},
        {"cut short", "<CMapData>\n  <entities>", 2, 13, "no element found"},
        {"undeclared entity", "<CMapData><entities>&nope;</entities></CMapData>", 1, 21,
         "undefined entity"},
        {"undeclared entity beside an external DTD",
         "<!DOCTYPE CMapData SYSTEM 'x.dtd'>\n<CMapData><entities a='&b;'/></CMapData>", 2, 11,
         "undefined entity 'b'"},
        {"undeclared entity in an attribute default: the default's place",
         "<?xml version='1.0'?><!DOCTYPE CMapData SYSTEM 'x.dtd' [\n<!ATTLIST Item k CDATA '&b;'>"
         "\n]>\n<CMapData/>",
         2, 24, "undefined entity 'b'"},
        // An editor does not show the mark, so does not count it.
        {"after a UTF-8 byte order mark", "\xEF\xBB\xBF<CMapData><b></CMapData>", 1, 16,
         "mismatched tag"},
        {"a byte order mark that contradicts the declaration",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='iso-8859-1'?><CMapData/>", 1, 1,
         "encoding specified in XML declaration is incorrect"},
        {"error in the last chunk of a large file", large, large_lines + 2, 3, "mismatched tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SortedBytes sorted = sort_bytes(dir, c.input);
        ASSERT_EQ(sorted.outcome.status, SortStatus::malformed);
        const XmlError& error = sorted.outcome.xml_error;
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(xml_reason("en", error.message, error.entity), c.reason);
        EXPECT_FALSE(std::filesystem::exists(dir / "export"));
    }
}

TEST(XmlReason, FrenchForEveryParserErrorADocumentCanCause) {
    EXPECT_EQ(xml_reason("fr", "mismatched tag"), "balise mal appari\u00e9e");
    EXPECT_EQ(xml_reason("fr", "undefined entity", "b"),
              "entit\u00e9 non d\u00e9finie \u00ab\u00a0b\u00a0\u00bb");
    EXPECT_EQ(xml_reason("en", "undefined entity", "b"), "undefined entity 'b'");
    for (int code = XML_ERROR_NO_MEMORY; code <= XML_ERROR_AMPLIFICATION_LIMIT_BREACH; ++code) {
        const std::string english = XML_ErrorString(static_cast<XML_Error>(code));
        // Errors of API misuse, namespaces and external entities a document cannot cause here.
        const bool api_or_namespace =
            (code >= XML_ERROR_FEATURE_REQUIRES_XML_DTD && code <= XML_ERROR_UNDECLARING_PREFIX) ||
            (code >= XML_ERROR_SUSPENDED && code <= XML_ERROR_NO_BUFFER);
        if (!api_or_namespace) {
            EXPECT_NE(xml_reason("fr", english), english) << english;
        }
    }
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
    ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.failure;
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
    ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.failure;
    EXPECT_EQ(sorted.output, expected);
}

}  // namespace
}  // namespace veldrith::test
