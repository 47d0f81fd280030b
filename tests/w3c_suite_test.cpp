// The W3C XML Conformance Test Suite, run through the sort run: every XML 1.0 (fifth edition)
// test document that is not well-formed must be an XML error, and every other one must not.
// The suite is other people's work, kept outside the repository and used when present.
#include <expat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "screening.h"
#include "test_support.h"

namespace veldrith::test {
namespace {

struct SuiteDocument {
    std::string id;
    std::string type;  // valid, invalid, not-wf, error
    std::filesystem::path path;
    std::string entities;  // none, parameter, general, both
    std::string edition;
    std::string version;
    std::string recommendation;
};

// Reads the master catalogue and the catalogues it pulls in as external entities, resolving
// each document against the xml:base of the TESTCASES around it.
struct Catalogue {
    std::filesystem::path root;
    std::vector<std::string> bases{""};  // xml:base of each open TESTCASES, joined
    std::vector<SuiteDocument> documents;
    std::string failure;
};

const char* attribute(const XML_Char** attributes, std::string_view name) {
    for (; attributes[0] != nullptr; attributes += 2) {
        if (name == attributes[0]) {
            return attributes[1];
        }
    }
    return "";
}

void XMLCALL catalogue_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    Catalogue& catalogue = *static_cast<Catalogue*>(data);
    const std::string_view element = name;
    if (element == "TESTCASES") {
        catalogue.bases.push_back(catalogue.bases.back() + attribute(attributes, "xml:base"));
    } else if (element == "TEST") {
        catalogue.documents.push_back(
            {attribute(attributes, "ID"), attribute(attributes, "TYPE"),
             catalogue.root / (catalogue.bases.back() + attribute(attributes, "URI")),
             attribute(attributes, "ENTITIES"), attribute(attributes, "EDITION"),
             attribute(attributes, "VERSION"), attribute(attributes, "RECOMMENDATION")});
    }
}

void XMLCALL catalogue_end(void* data, const XML_Char* name) {
    Catalogue& catalogue = *static_cast<Catalogue*>(data);
    if (std::string_view(name) == "TESTCASES") {
        catalogue.bases.pop_back();
    }
}

bool parse_catalogue(XML_Parser parser, const std::filesystem::path& path, Catalogue& catalogue) {
    const std::string bytes = read_bytes(path);
    if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        catalogue.failure = path.string() + ": " + XML_ErrorString(XML_GetErrorCode(parser));
        return false;
    }
    return true;
}

int XMLCALL catalogue_entity(XML_Parser parser, const XML_Char* context, const XML_Char*,
                             const XML_Char* system_id, const XML_Char*) {
    Catalogue& catalogue = *static_cast<Catalogue*>(XML_GetUserData(parser));
    if (context == nullptr) {
        return XML_STATUS_OK;  // the catalogue's own DTD
    }
    XML_Parser included = XML_ExternalEntityParserCreate(parser, context, nullptr);
    const bool parsed = parse_catalogue(included, catalogue.root / system_id, catalogue);
    XML_ParserFree(included);
    return parsed ? XML_STATUS_OK : XML_STATUS_ERROR;
}

Catalogue read_catalogue(const std::filesystem::path& root) {
    Catalogue catalogue;
    catalogue.root = root;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &catalogue);
    XML_SetElementHandler(parser, catalogue_start, catalogue_end);
    XML_SetExternalEntityRefHandler(parser, catalogue_entity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_ALWAYS);
    parse_catalogue(parser, root / "xmlconf.xml", catalogue);
    XML_ParserFree(parser);
    return catalogue;
}

// The documents whose well-formedness XML 1.0, fifth edition, decides.
bool judged(const SuiteDocument& document) {
    const bool xml_1_0 = document.version.empty() || document.version == "1.0";
    const bool recommendation =
        document.recommendation.empty() || document.recommendation.starts_with("XML1.0");
    const bool fifth_edition =
        document.edition.empty() || document.edition.find('5') != std::string::npos;
    return xml_1_0 && recommendation && fifth_edition && document.type != "error";
}

enum class Verdict {
    correct,
    wrong,
    deliberate,  // needs an external DTD or entity (never read) or an undeclared one (never
                 // dropped)
    names,       // expat keeps the fourth edition's name characters
    screened,    // turned away as not XML by the first characters (UTF-16)
};

struct Judgement {
    Verdict verdict = Verdict::correct;
    bool prefixed = false;  // screened as UTF-8, judged with an XML declaration before it
    std::string detail;
};

bool is_utf16(std::string_view bytes) {
    return bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") ||
           bytes.starts_with(std::string_view("\0<", 2)) ||
           bytes.starts_with(std::string_view("<\0", 2));
}

Judgement judge(const SuiteDocument& document, const std::filesystem::path& scratch,
                std::size_t chunk_size) {
    Judgement judgement;
    std::filesystem::path input = document.path;
    if (!has_xml_marker(read_leading_characters(input))) {
        const std::string bytes = read_bytes(input);
        if (is_utf16(bytes)) {
            judgement.verdict = Verdict::screened;
            return judgement;
        }
        // A declaration changes nothing about the rest's well-formedness.
        const std::size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        input = scratch / document.path.filename();
        write_bytes(input, bytes.substr(0, mark) + "<?xml version=\"1.0\"?>" + bytes.substr(mark));
        judgement.prefixed = true;
    }
    SortOptions options;
    options.export_dir = scratch / "export";
    options.reading.chunk_size = chunk_size;
    const SortOutcome outcome = run_sort(input, options);
    const bool well_formed = document.type != "not-wf";
    const bool accepted =
        outcome.status == SortStatus::ok || outcome.status == SortStatus::no_entities;
    judgement.detail = outcome.status == SortStatus::malformed
                           ? outcome.xml_error.message + " " + outcome.xml_error.entity
                       : outcome.status == SortStatus::failed ? outcome.failure
                                                              : status_name(outcome.status);
    if (outcome.status != SortStatus::failed && accepted == well_formed) {
        return judgement;
    }
    const std::string& reason = outcome.xml_error.message;
    const bool needs_entities = document.entities != "none" && !document.entities.empty();
    if ((well_formed &&
         (reason == "external entities are not read" || reason == "undefined entity")) ||
        (!well_formed && accepted && needs_entities)) {
        // Refused: text that would come from another file, or would silently vanish. Accepted:
        // the fault lies in a file that is never read.
        judgement.verdict = Verdict::deliberate;
    } else if (well_formed && document.edition == "5" &&
               reason == "not well-formed (invalid token)") {
        judgement.verdict = Verdict::names;
    } else {
        judgement.verdict = Verdict::wrong;
    }
    return judgement;
}

using W3cSuite = ScratchDir;

TEST_F(W3cSuite, Xml10FifthEditionDocuments) {
    const std::filesystem::path root = xmlconf_dir();
    if (!std::filesystem::exists(root / "xmlconf.xml")) {
        GTEST_SKIP() << "no W3C XML Conformance Test Suite at " << root.string();
    }
    const Catalogue catalogue = read_catalogue(root);
    ASSERT_EQ(catalogue.failure, "");

    static constexpr const char* VERDICTS[] = {"correct", "wrong", "deliberate", "names",
                                               "screened"};
    std::map<std::string, std::array<int, 5>> figures;  // by test type
    int prefixed = 0;
    int run = 0;
    for (const SuiteDocument& document : catalogue.documents) {
        if (!judged(document)) {
            continue;
        }
        ++run;
        const Judgement whole = judge(document, dir, DEFAULT_CHUNK_SIZE);
        // The parser sees the bytes one at a time as well: the same judgement.
        const Judgement bytewise = judge(document, dir, 1);
        EXPECT_EQ(bytewise.verdict, whole.verdict) << document.id;
        ++figures[document.type][static_cast<int>(whole.verdict)];
        prefixed += whole.prefixed ? 1 : 0;
        EXPECT_NE(whole.verdict, Verdict::wrong) << document.id << " (" << document.type << ", "
                                                 << document.path.string() << "): " << whole.detail;
    }
    std::ostringstream report;
    report << "W3C XML 1.0 (fifth edition) documents run: " << run << " (" << prefixed
           << " screened as UTF-8 and judged with a declaration)\n";
    for (const auto& [type, counts] : figures) {
        report << "  " << type << ":";
        for (std::size_t v = 0; v < counts.size(); ++v) {
            report << " " << VERDICTS[v] << " " << counts[v];
        }
        report << "\n";
    }
    std::cout << report.str();
    RecordProperty("figures", report.str());
    EXPECT_GT(run, 1000);
}

}  // namespace
}  // namespace veldrith::test
