// Exact export bytes for small documents: layout, escaping, line breaks, entity placement.
#include "test_support.h"

namespace veldrith::test {
namespace {

const std::string DECLARATION = "<?xml version='1.0' encoding='UTF-8'?>\n";

struct ExactCase {
    const char* name;
    std::string input;
    std::string expected;  // after the declaration
};

using Layout = ScratchDir;

TEST_F(Layout, ExactOutput) {
    const std::vector<ExactCase> cases = {
        {"empty entities", "<CMapData><entities/></CMapData>",
         "<CMapData>\n  <entities />\n</CMapData>"},
        {"nested levels are two spaces each",
         "<CMapData><a><b><c>t</c></b></a><entities/></CMapData>",
         "<CMapData>\n  <a>\n    <b>\n      <c>t</c>\n    </b>\n  </a>\n  <entities "
         "/>\n</CMapData>"},
        {"Unicode white space is replaced, U+200B is not",
         "<CMapData>\xC2\xA0<entities/>\xE3\x80\x80\xE2\x80\xA8\xC2\x85<a/>\xE2\x80\x8B</CMapData>",
         "<CMapData>\n  <entities />\n  <a />\xE2\x80\x8B</CMapData>"},
        {"a leaf keeps its white space, a parent does not",
         "<CMapData><entities> <Item>\t<archetypeName> \xC2\xA0</archetypeName></Item></entities>"
         "</CMapData>",
         "<CMapData>\n  <entities>\n    <Item>\n      <archetypeName> \xC2\xA0</archetypeName>\n"
         "    </Item>\n  </entities>\n</CMapData>"},
        {"empty text ends the tag short; CDATA and comments leave no text",
         "<CMapData><entities/><a></a><b><![CDATA[]]></b><c><!-- x --></c></CMapData>",
         "<CMapData>\n  <entities />\n  <a />\n  <b />\n  <c />\n</CMapData>"},
        {"line feeds in text follow the layout's line break; CR stays raw",
         "<CMapData><entities/><t>a\nb&#13;c</t></CMapData>",
         "<CMapData>\n  <entities />\n  <t>a\nb\rc</t>\n</CMapData>"},
        {"attribute order and defaulted attributes are kept",
         "<!DOCTYPE CMapData [<!ATTLIST Item d CDATA 'dflt'>]>"
         "<CMapData><entities><Item z='1' a=\"2\"><archetypeName>x</archetypeName></Item>"
         "</entities></CMapData>",
         "<CMapData>\n  <entities>\n    <Item z=\"1\" a=\"2\" d=\"dflt\">\n"
         "      <archetypeName>x</archetypeName>\n    </Item>\n  </entities>\n</CMapData>"},
        {"other children of entities stay first, in their order",
         "<CMapData><entities><Item><archetypeName>b</archetypeName></Item><Note>n</Note>"
         "<Item /><Item><archetypeName>a</archetypeName></Item><Extra/></entities></CMapData>",
         "<CMapData>\n  <entities>\n    <Note>n</Note>\n    <Extra />\n    <Item>\n"
         "      <archetypeName>a</archetypeName>\n    </Item>\n    <Item>\n"
         "      <archetypeName>b</archetypeName>\n    </Item>\n    <Item />\n  </entities>\n"
         "</CMapData>"},
        {"a text tail moves with its item; the new last blank tail steps back",
         "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>\n"
         "<Item><archetypeName>a</archetypeName></Item>tail-a</entities></CMapData>",
         "<CMapData>\n  <entities>\n    <Item>\n      <archetypeName>a</archetypeName>\n"
         "    </Item>tail-a<Item>\n      <archetypeName>b</archetypeName>\n    </Item>\n"
         "  </entities>\n</CMapData>"},
        {"archetypeName text ends at its first child",
         "<CMapData><entities><Item><archetypeName>z<x/>a</archetypeName></Item>"
         "<Item><archetypeName><x/>a</archetypeName></Item>"
         "<Item><archetypeName>y</archetypeName></Item></entities></CMapData>",
         "<CMapData>\n  <entities>\n    <Item>\n      <archetypeName>y</archetypeName>\n"
         "    </Item>\n    <Item>\n      <archetypeName>z<x />a</archetypeName>\n    </Item>\n"
         "    <Item>\n      <archetypeName>\n        <x />a</archetypeName>\n    </Item>\n"
         "  </entities>\n</CMapData>"},
        {"the root's tail and what stands outside it are dropped",
         "<?xml version='1.0'?>\n<!-- c -->\n<CMapData><entities/></CMapData>\n<?pi?>\n",
         "<CMapData>\n  <entities />\n</CMapData>"},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        SortOptions options;
        options.reading.line_break = "\n";
        const std::string input =
            c.input.rfind("<?xml", 0) == 0 ? c.input : "<?xml version='1.0'?>" + c.input;
        const SortedBytes sorted = sort_bytes(dir, input, options);
        ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.failure;
        EXPECT_EQ(sorted.output, DECLARATION + c.expected);
    }
}

// Every conformance export again, written with CR LF: each line feed outside attribute values
// (where line feeds are always escaped) becomes CR LF.
TEST_F(Layout, CrLfWriterMatchesTheLineFeedExports) {
    for (const DataCase& data_case : read_data_cases(data_dir() / "conformance")) {
        if (data_case.outcome != "ok") {
            continue;
        }
        SCOPED_TRACE(data_case.input);
        SortOptions options;
        options.export_dir = dir / "export";
        options.reading.line_break = "\r\n";
        const SortOutcome outcome = run_sort(data_case.input_path(), options);
        ASSERT_EQ(outcome.status, SortStatus::ok);
        EXPECT_EQ(read_bytes(outcome.output_path),
                  with_line_break(read_bytes(data_case.expected_path()), "\r\n"));
    }
}

TEST_F(Layout, NativeLineBreakIsTheDefault) {
    const SortedBytes sorted = sort_bytes(dir, "<CMapData><entities/></CMapData>");
    ASSERT_EQ(sorted.outcome.status, SortStatus::ok);
    EXPECT_EQ(sorted.output.substr(38, NATIVE_LINE_BREAK.size()), NATIVE_LINE_BREAK);
}

}  // namespace
}  // namespace veldrith::test
