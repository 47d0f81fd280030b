// veldrith-sort, run as a separate program from a copy in a scratch folder, so that its export
// folder lands beside that copy.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "command_line.h"
#include "console_output.h"
#include "counted_texts.h"
#include "diagnostics.h"
#include "map_set.h"
#include "printed_path.h"
#include "progress_line.h"
#include "test_support.h"
#include "texts.h"
#include "user_language.h"
#include "xml_reasons.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace veldrith::test {

namespace {

using Arguments = std::vector<std::filesystem::path>;

// The program's copy in `dir`/bin, made on first use: the one built beside the test program,
// wherever the build has been moved to.
std::filesystem::path sort_command_in(const std::filesystem::path& dir) {
    const std::filesystem::path built =
        executable_path().parent_path() / std::filesystem::path(VELDRITH_SORT_PROGRAM).filename();
    const std::filesystem::path program = dir / "bin" / built.filename();
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(built, program, std::filesystem::copy_options::skip_existing);
    // Windows finds a program's DLLs beside it, as in the package.
    for (const auto& entry : std::filesystem::directory_iterator(built.parent_path())) {
        if (entry.path().extension() == ".dll") {
            std::filesystem::copy_file(entry.path(),
                                       program.parent_path() / entry.path().filename(),
                                       std::filesystem::copy_options::skip_existing);
        }
    }
    return program;
}

// Copies the program into `dir`/bin and runs it there.
ProgramRun run_sort_command(const std::filesystem::path& dir, const Arguments& arguments,
                            const std::vector<std::string>& environment = {}) {
    return run_program(sort_command_in(dir), arguments, dir, environment);
}

// Words separated by single spaces.
Arguments split(const std::string& words) {
    Arguments arguments;
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        arguments.emplace_back(word);
    }
    return arguments;
}

std::string text_of(std::string_view language, const char* key) {
    return text_at(text_at(texts, language), key);
}

// The set's closing line, as printed.
std::string summary(const char* language, std::size_t sorted, std::size_t failed,
                    std::size_t skipped, std::size_t held, std::size_t relinked = 0) {
    return set_summary_text(language, sorted, failed, skipped, held, relinked) + "\n";
}

const char* const USAGE_LINE =
    "usage: veldrith-sort [--lang fr|en] [--export-dir DIR] [--jobs N] [--quiet]\n"
    "                     [--no-wait] PATH...\n"
    "       veldrith-sort --check [--lang fr|en] [--jobs N] [--quiet] PATH...\n";

// The first line of the text under `key`: what a failure's one line says.
std::string headline(std::string_view language, const char* key) {
    const std::string& text = text_of(language, key);
    return text.substr(0, text.find('\n'));
}

// `words()`, the system's words for a failure, as the program gets them in `language`: it asks
// for a French locale's messages in French (where the system has one), for the C locale's in
// English.
template <class Words>
std::string system_words_in(std::string_view language, Words words) {
#ifdef _WIN32
    (void)language;
    return words();
#else
    const std::string before = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, "C");
    if (language == "fr") {
        for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_BE.UTF-8", "fr_CA.UTF-8",
                                 "fr_CH.UTF-8", "fr_LU.UTF-8"}) {
            if (std::setlocale(LC_MESSAGES, name) != nullptr) {
                break;
            }
        }
    }
    const std::string said = words();
    std::setlocale(LC_MESSAGES, before.c_str());
    return said;
#endif
}

// Files sorted at once are told as each finishes: their lines, in an order the test can rely on.
std::string lines_in_order(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
    }
    return joined;
}

// The advice told once after the run for the text under `key`.
std::string advice(std::string_view language, const char* key) {
    return "\n" + text_of(language, key) + "\n";
}

}  // namespace

void register_command_line_tests() {
    register_data_tests(
        "CommandLine", "", [](const std::filesystem::path& dir, const DataCase& data_case) {
            const ProgramRun run = run_sort_command(dir, {"--lang", "en", data_case.input_path()});
            const std::filesystem::path export_dir = dir / "bin" / "export";
            if (data_case.outcome == "ok") {
                EXPECT_EQ(run.status, 0) << run.err;
                const std::size_t held = std::stoul(data_case.held);
                const std::size_t relinked = std::stoul(data_case.relinked);
                EXPECT_EQ(run.out, file_sorted_text("en", path_text(data_case.input_path()),
                                                    std::stoul(data_case.count),
                                                    path_text(export_dir / data_case.input), held,
                                                    relinked) +
                                       "\n" + summary("en", 1, 0, 0, held, relinked));
                EXPECT_EQ(run.err, "");
                // The program writes the system's own line breaks: CR LF on Windows.
                EXPECT_EQ(
                    read_bytes(export_dir / data_case.input),
                    with_line_break(read_bytes(data_case.expected_path()), NATIVE_LINE_BREAK));
                return;
            }
            const char* key = data_case.outcome == "binary" ? "err_binary_msg"
                              : data_case.outcome == "xml"  ? "err_xml_msg"
                                                            : "err_struct_msg";
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, summary("en", 0, 1, 0, 0));
            // One line, where the file goes wrong for an XML error, then the advice.
            std::string expected_err = path_text(data_case.input_path());
            if (data_case.outcome == "xml") {
                const SortOutcome outcome = run_sort(data_case.input_path());
                expected_err +=
                    ":" + std::to_string(outcome.xml_error.line) + ":" +
                    std::to_string(outcome.xml_error.column) + ": error: " +
                    xml_reason("en", outcome.xml_error.message, outcome.xml_error.entity) + "\n";
            } else {
                expected_err += ": error: " + headline("en", key) + "\n";
            }
            expected_err += advice("en", key);
            EXPECT_EQ(run.err, expected_err);
            EXPECT_EQ(files_in(export_dir), std::vector<std::string>{});
        });
}

using CommandLine = ScratchDir;

TEST_F(CommandLine, SpeaksFrenchWhenToldTo) {
    write_bytes(dir / "a.xml",
                "<CMapData><entities><Item><archetypeName>x</archetypeName>"
                "</Item></entities></CMapData>");
    const ProgramRun run = run_sort_command(dir, {"--lang", "fr", dir / "a.xml"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, path_text(dir / "a.xml") +
                           "\u00a0: 1 entité triée\u202f; export sauvegardé dans " +
                           path_text(dir / "bin" / "export" / "a.xml") +
                           "\n1 fichier trié, 0 en échec, 0 ignoré\u202f; 0 entité laissée en "
                           "place, 0 lien LOD mis à jour.\n");
}

// Without --lang the program speaks the user's language: French for French, English otherwise.
// POSIX systems name it in the environment, where the first of LC_ALL, LC_MESSAGES and LANG
// that is set decides.
TEST_F(CommandLine, SpeaksTheUsersLanguageUnlessToldOtherwise) {
    write_bytes(dir / "a.xml", "<CMapData><entities/></CMapData>");
    const auto sorted_in = [&](const char* language) {
        return file_sorted_text(language, path_text(dir / "a.xml"), 0,
                                path_text(dir / "bin" / "export" / "a.xml"), 0, 0) +
               "\n" + summary(language, 1, 0, 0, 0);
    };
#ifdef _WIN32
    // Windows: the user's interface language, which the test itself reads the same way.
    EXPECT_EQ(run_sort_command(dir, {dir / "a.xml"}).out, sorted_in(user_language().c_str()));
#else
    struct Case {
        const char* lc_all;  // nullptr: unset
        const char* lc_messages;
        const char* lang;
        const char* language;
        const char* told;            // --lang, or nullptr
        const char* list = nullptr;  // LANGUAGE
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, "fr_FR.UTF-8", "fr", nullptr},
        {nullptr, nullptr, "en_US.UTF-8", "en", nullptr},
        {nullptr, nullptr, nullptr, "en", nullptr},
        {nullptr, "fr_CA.UTF-8", "en_US.UTF-8", "fr", nullptr},
        {"C", "fr_FR.UTF-8", "fr_FR.UTF-8", "en", nullptr},
        {"fr_BE.UTF-8", "en_GB.UTF-8", nullptr, "fr", nullptr},
        {"", "", "fr_FR.UTF-8", "fr", nullptr},  // empty means unset
        {"fr_FR.UTF-8", nullptr, nullptr, "en", "en"},
        {nullptr, nullptr, "en_US.UTF-8", "fr", "fr"},
        // LANGUAGE first, as gettext reads it: its first entry the program speaks...
        {nullptr, nullptr, "en_US.UTF-8", "fr", nullptr, "fr_FR:en"},
        {nullptr, nullptr, "fr_FR.UTF-8", "en", nullptr, "de:EN_GB:fr"},
        {nullptr, "C.UTF-8", nullptr, "fr", nullptr, "fr"},
        // ...else the locale's; never under the C locale, nor against --lang.
        {nullptr, nullptr, "fr_FR.UTF-8", "fr", nullptr, "de:it"},
        {"C", nullptr, "fr_FR.UTF-8", "en", nullptr, "fr"},
        {nullptr, nullptr, nullptr, "en", nullptr, "fr"},
        {nullptr, nullptr, "fr_FR.UTF-8", "en", "en", "fr"},
    };
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value == nullptr ? std::nullopt : std::optional(value)});
    }
    for (const Case& c : cases) {
        const char* values[] = {c.lc_all, c.lc_messages, c.lang, c.list};
        for (std::size_t at = 0; at < saved.size(); ++at) {
            if (values[at] == nullptr) {
                unsetenv(saved[at].name);
            } else {
                setenv(saved[at].name, values[at], 1);
            }
        }
        Arguments arguments{dir / "a.xml"};
        if (c.told != nullptr) {
            arguments.insert(arguments.begin(), {"--lang", c.told});
        }
        const ProgramRun run = run_sort_command(dir, arguments);
        EXPECT_EQ(run.out, sorted_in(c.language))
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-") << " " << (c.list ? c.list : "-");
    }
    for (const Saved& one : saved) {
        if (one.value) {
            setenv(one.name, one.value->c_str(), 1);
        } else {
            unsetenv(one.name);
        }
    }
#endif
}

// Each folder given that held no map is named (with its binary maps, and the way to export them
// once); the run fails only when no path held any.
// Maps that share a name but have no LOD link, and that no map names as its parent, cannot be
// mixed up: the check notes it and passes; one link makes it an error again.
TEST_F(CommandLine, ASharedNameWithoutLinksIsANote) {
    const std::string map_named =
        "<CMapData><name>generated_map</name><entities><Item><archetypeName>a</archetypeName>"
        "</Item></entities></CMapData>";
    std::filesystem::create_directories(dir / "maps");
    write_bytes(dir / "maps" / "one.ymap.xml", map_named);
    write_bytes(dir / "maps" / "two.ymap.xml", map_named);
    const ProgramRun free = run_sort_command(dir, {"--check", "--lang", "en", dir / "maps"});
    EXPECT_EQ(free.status, 0) << free.out;
    EXPECT_NE(free.out.find(": note: map name \"generated_map\""), std::string::npos) << free.out;
    EXPECT_EQ(free.err, "");
    write_bytes(dir / "maps" / "child.ymap.xml",
                "<CMapData><name>child</name><parent>generated_map</parent><entities><Item>"
                "<archetypeName>b</archetypeName><parentIndex value=\"0\"/></Item></entities>"
                "</CMapData>");
    const ProgramRun linked = run_sort_command(dir, {"--check", "--lang", "en", dir / "maps"});
    EXPECT_EQ(linked.status, 1) << linked.out;
    EXPECT_NE(linked.out.find(": error: map name \"generated_map\""), std::string::npos)
        << linked.out;
}

TEST_F(CommandLine, FoldersThatHeldNoMapAreNamed) {
    std::filesystem::create_directories(dir / "empty");
    std::filesystem::create_directories(dir / "binary");
    write_bytes(dir / "binary" / "a.ymap", "RSC7");
    write_bytes(dir / "ok.ymap.xml", "<CMapData><entities/></CMapData>");
    SortOutcome binary;
    binary.status = SortStatus::not_xml;
    const std::string notes = path_text(dir / "empty") + ": note: " + no_maps_note("en", 0) + "\n" +
                              path_text(dir / "binary") + ": note: " + no_maps_note("en", 1) + "\n";
    const std::string how = "\n" + failure_report("en", dir, binary).advice + "\n";
    const ProgramRun some =
        run_sort_command(dir, {"--lang", "en", dir / "empty", dir / "binary", dir / "ok.ymap.xml"});
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(some.err, notes + how);
    const ProgramRun none = run_sort_command(dir, {"--lang", "en", dir / "empty", dir / "binary"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, notes + counted_text("en", "no_maps", 1) + "\n" + how);
}

TEST_F(CommandLine, GoesOnAfterAFailureAndExitsWithOne) {
    write_bytes(dir / "bad.xml", "<CMapData><entities></CMapData>");
    write_bytes(dir / "good.xml", "<CMapData><entities/></CMapData>");
    const std::filesystem::path missing = dir / "missing.xml";
    const ProgramRun run = run_sort_command(
        dir, {"--lang", "fr", "--jobs", "1", dir / "bad.xml", missing, dir / "good.xml"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, file_sorted_text("fr", path_text(dir / "good.xml"), 0,
                                        path_text(dir / "bin" / "export" / "good.xml"), 0, 0) +
                           "\n" + summary("fr", 1, 2, 0, 0));
    // One line per failure, French setting its colons apart but for the place, written as
    // compilers write it; then each kind's advice.
    EXPECT_EQ(run.err,
              path_text(dir / "bad.xml") + ":1:23: erreur\u00a0: balise mal appari\u00e9e\n" +
                  path_text(missing) +
                  "\u00a0: erreur\u00a0: Le fichier ou le dossier est introuvable\u00a0: " +
                  system_words_in("fr", missing_file) + "\n" + advice("fr", "err_xml_msg") +
                  advice("fr", "fs_not_found"));
    EXPECT_EQ(files_in(dir / "bin" / "export"), std::vector<std::string>{"good.xml"});
}

// A usage error: the arguments, and what the program says of them.
struct UsageError {
    std::string name;
    const char* arguments;
    const char* language;  // nullptr: the user's
    const char* key;
    std::pair<std::string_view, std::string_view> value;
};
void PrintTo(const UsageError& row, std::ostream* out) {
    *out << '"' << row.arguments << '"';
}

const UsageError USAGE_ERRORS[] = {
    {"nothing", "", nullptr, "cli_no_file", {}},
    {"language_without_value", "--lang", nullptr, "cli_missing_value", {"{option}", "--lang"}},
    {"unknown_language", "--lang de a.xml", nullptr, "cli_unknown_language", {"{language}", "de"}},
    {"no_file_in_french", "--lang fr", "fr", "cli_no_file", {}},
    {"export_dir_without_value_in_french",
     "--lang fr --export-dir",
     "fr",
     "cli_missing_value",
     {"{option}", "--export-dir"}},
    {"export_dir_without_value",
     "--lang en --export-dir",
     "en",
     "cli_missing_value",
     {"{option}", "--export-dir"}},
    {"unknown_option",
     "--lang en --verbose a.xml",
     "en",
     "cli_unexpected_argument",
     {"{argument}", "--verbose"}},
    {"unknown_short_option_in_french",
     "--lang=fr -x a.xml",
     "fr",
     "cli_unexpected_argument",
     {"{argument}", "-x"}},
    {"no_jobs", "--jobs 0 --lang fr a.xml", "fr", "cli_jobs", {}},
    {"jobs_not_a_number", "--lang en --jobs many a.xml", "en", "cli_jobs", {}},
    {"check_with_export_dir",
     "--lang=fr --check --export-dir out a.xml",
     "fr",
     "cli_check_options",
     {}},
};

class UsageErrors : public ScratchDir, public ::testing::WithParamInterface<UsageError> {};

// Usage errors are told in the run's language: the one asked for, or the user's when the
// arguments name none the program knows.
TEST_P(UsageErrors, ExitWithTwo) {
    const UsageError& c = GetParam();
    const std::string language = c.language != nullptr ? c.language : user_language();
    const TextSet& text = text_at(texts, language);
    const ProgramRun run = run_sort_command(dir, split(c.arguments));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              labelled_text(language, "veldrith-sort", filled_text(text, c.key, {c.value})) + "\n" +
                  text_at(text, "cli_usage"));
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageErrors, ::testing::ValuesIn(USAGE_ERRORS), RowName());

// What each kind of failure advises is told once, after every failure's one line.
TEST_F(CommandLine, EachFailureIsOneLineAndItsAdviceIsToldOnce) {
    write_bytes(dir / "first.ymap.xml", "");  // no XML at all: taken for a binary map
    write_bytes(dir / "second.ymap.xml", "");
    write_bytes(dir / "good.ymap.xml", "<CMapData><entities/></CMapData>");
    const std::filesystem::path missing = dir / "missing.ymap.xml";
    struct Case {
        const char* language;
        const char* error;  // "error: " as the language writes it
        const char* not_found;
    };
    for (const Case& c : {Case{"en", ": error: ", "The file or folder cannot be found: "},
                          Case{"fr", "\u00a0: erreur\u00a0: ",
                               "Le fichier ou le dossier est introuvable\u00a0: "}}) {
        SCOPED_TRACE(c.language);
        const ProgramRun run =
            run_sort_command(dir, {"--lang", c.language, "--jobs", "1", dir / "first.ymap.xml",
                                   missing, dir / "good.ymap.xml", dir / "second.ymap.xml"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  file_sorted_text(c.language, path_text(dir / "good.ymap.xml"), 0,
                                   path_text(dir / "bin" / "export" / "good.ymap.xml"), 0, 0) +
                      "\n" + summary(c.language, 1, 3, 0, 0));
        const std::string binary = headline(c.language, "err_binary_msg");
        EXPECT_EQ(run.err,
                  path_text(dir / "first.ymap.xml") + c.error + binary + "\n" + path_text(missing) +
                      c.error + c.not_found + system_words_in(c.language, missing_file) + "\n" +
                      path_text(dir / "second.ymap.xml") + c.error + binary + "\n" +
                      advice(c.language, "err_binary_msg") + advice(c.language, "fs_not_found"));
    }
}

TEST(PrintedPath, EscapesWhatCouldBreakALineOrSteerATerminal) {
    struct Row {
        const char* name;
        std::string_view path;
        std::string_view printed;
    };
    using namespace std::string_view_literals;
    for (const Row& row : {
             Row{"plain", "maps/a.ymap.xml", "maps/a.ymap.xml"},
             Row{"accents_and_more_kept", "\u00e9t\u00e9 \u65e5\u672c \U0001F600",
                 "\u00e9t\u00e9 \u65e5\u672c \U0001F600"},
             Row{"line_break", "a\nb.xml", "a\\nb.xml"},
             Row{"carriage_return", "a\rb", "a\\rb"},
             Row{"tab", "a\tb", "a\\tb"},
             Row{"nul", "a\0b"sv, "a\\x00b"},
             Row{"escape", "\x1b[31mred", "\\x1b[31mred"},
             Row{"delete", "a\x7f", "a\\x7f"},
             Row{"c1_control", "a\xc2\x9b", "a\\u009b"},
             Row{"next_line", "a\xc2\x85", "a\\u0085"},
             Row{"right_to_left_override", "a\xe2\x80\xaelmx.xml", "a\\u202elmx.xml"},
             Row{"left_to_right_embedding", "\xe2\x80\xaa", "\\u202a"},
             Row{"first_strong_isolate", "\xe2\x81\xa8", "\\u2068"},
             Row{"pop_directional_isolate", "\xe2\x81\xa9", "\\u2069"},
             Row{"left_to_right_mark_kept", "\xe2\x80\x8e", "\xe2\x80\x8e"},
             Row{"not_utf8", "carte-\xe9t\xe9", "carte-\\xe9t\\xe9"},
             Row{"byte_ff", "\xff", "\\xff"},
             Row{"cut_sequence", "a\xe2\x80", "a\\xe2\\x80"},
             Row{"overlong", "\xc0\xaf", "\\xc0\\xaf"},
             Row{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
             Row{"past_unicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
#ifdef _WIN32
             Row{"backslash_separator", "C:\\maps\\a.xml", "C:\\maps\\a.xml"},
#else
             Row{"backslash_doubled", "a\\nb", "a\\\\nb"},
#endif
         }) {
        EXPECT_EQ(printed_path(row.path), row.printed) << row.name;
    }
    EXPECT_EQ(printed_text("a\\n\x1b"), "a\\n\\x1b");  // not a path: backslashes stay
}

#ifndef _WIN32
// A name that holds a line break cannot forge a finding, nor an escape sequence reach the
// terminal; the export keeps the name's real bytes.
TEST_F(CommandLine, PrintedPathsAreOneLineAndInert) {
    const std::string shown_dir = path_text(dir);
    const std::filesystem::path forged = dir / "a\nFAKE:1:1: error: forged.ymap.xml";
    write_bytes(forged, "<CMapData><entities></CMapData>");
    const ProgramRun check = run_sort_command(dir, {"--check", "--lang", "en", forged});
    EXPECT_EQ(check.out, shown_dir +
                             "/a\\nFAKE:1:1: error: forged.ymap.xml:1:23: error: mismatched tag\n"
                             "0 maps checked: 1 error, 0 notes.\n");

    const std::filesystem::path titled = dir / "\x1b]0;title\x07\xe2\x80\xae.ymap.xml";
    write_bytes(titled, "<CMapData><entities/></CMapData>");
    const std::filesystem::path missing = dir / "gone\x1b[2J.ymap.xml";
    const ProgramRun run = run_sort_command(dir, {"--lang", "en", titled, missing});
    EXPECT_EQ(run.status, 1);
    const std::string shown = "\\x1b]0;title\\x07\\u202e.ymap.xml";
    EXPECT_EQ(run.out, file_sorted_text("en", shown_dir + "/" + shown, 0,
                                        shown_dir + "/bin/export/" + shown, 0, 0) +
                           "\n" + summary("en", 1, 1, 0, 0));
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              shown_dir + "/gone\\x1b[2J.ymap.xml: error: The file or folder cannot be found: " +
                  missing_file());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "bin" / "export" / titled.filename()));
}

// Under a French locale the system's own reasons are French too, as the program's words are.
TEST_F(CommandLine, SystemReasonsFollowAFrenchLocale) {
    const std::string before = std::setlocale(LC_MESSAGES, nullptr);
    const bool french_locale = std::setlocale(LC_MESSAGES, "fr_FR.UTF-8") != nullptr;
    const std::string french = missing_file();
    std::setlocale(LC_MESSAGES, "C");
    const std::string english = missing_file();
    std::setlocale(LC_MESSAGES, before.c_str());
    if (!french_locale || french == english) {
        GTEST_SKIP() << "the system has no fr_FR.UTF-8 locale, or no French messages";
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value == nullptr ? std::nullopt : std::optional(value));
        unsetenv(name);
    }
    setenv("LANG", "fr_FR.UTF-8", 1);
    const std::filesystem::path missing = dir / "missing.ymap.xml";
    const ProgramRun run = run_sort_command(dir, {missing});
    for (const auto& [name, value] : saved) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    EXPECT_EQ(run.err,
              path_text(missing) +
                  "\u00a0: erreur\u00a0: Le fichier ou le dossier est introuvable\u00a0: " +
                  french + "\n" + advice("fr", "fs_not_found"));
}
#endif

// Options as other tools take them: given twice, the last value; a language by any usual name.
TEST_F(CommandLine, OptionsTakeTheirLastValueAndUsualLanguageNames) {
    write_bytes(dir / "a.xml", "<CMapData><entities/></CMapData>");
    const std::filesystem::path file = dir / "a.xml";
    const std::filesystem::path exports = dir / "bin" / "export";
    struct Case {
        const char* name;
        Arguments arguments;
        const char* language;
        std::filesystem::path export_dir;
    };
    for (const Case& c : {
             Case{
                 "jobs_twice", {"--lang", "en", "--jobs", "1", "--jobs", "2", file}, "en", exports},
             Case{"lang_twice", {"--lang", "en", "--lang", "fr", file}, "fr", exports},
             Case{"lang_twice_joined", {"--lang=fr", "--lang=en", file}, "en", exports},
             Case{"export_dir_twice",
                  {"--lang", "en", "--export-dir", dir / "x", "--export-dir", dir / "y", file},
                  "en",
                  dir / "y"},
             Case{"upper_case", {"--lang", "EN", file}, "en", exports},
             Case{"with_region", {"--lang", "fr_FR", file}, "fr", exports},
             Case{"with_region_dash", {"--lang=fr-FR", file}, "fr", exports},
             Case{"full_locale", {"--lang", "Fr_ca.UTF-8", file}, "fr", exports},
         }) {
        const ProgramRun run = run_sort_command(dir, c.arguments);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, file_sorted_text(c.language, path_text(file), 0,
                                            path_text(c.export_dir / "a.xml"), 0, 0) +
                               "\n" + summary(c.language, 1, 0, 0, 0))
            << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

// The version is the project's one, as its build names it.
TEST_F(CommandLine, VersionIsTheProjectsOne) {
    const std::string project =
        read_bytes(data_dir().parent_path().parent_path() / "CMakeLists.txt");
    const std::size_t named = project.find("VERSION ", project.find("project("));
    ASSERT_NE(named, std::string::npos);
    const std::string version =
        project.substr(named + 8, project.find_first_of(" )", named + 8) - named - 8);
    for (const char* arguments : {"--version", "--lang fr --version", "--version --check a.xml"}) {
        const ProgramRun run = run_sort_command(dir, split(arguments));
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_EQ(run.out, "veldrith-sort " + version + "\n") << arguments;
        EXPECT_EQ(run.err, "") << arguments;
    }
}

// --check --quiet prints the errors alone: no note, no summary; the status is the check's.
TEST_F(CommandLine, QuietCheckPrintsOnlyTheErrors) {
    const std::filesystem::path negative = dir / "negative.ymap.xml";
    const std::filesystem::path child = dir / "child.ymap.xml";
    write_bytes(negative,
                "<CMapData>\n<entities>\n<Item>\n<parentIndex value=\"-2\"/>\n</Item>\n"
                "</entities>\n</CMapData>");
    write_bytes(child,
                "<CMapData>\n<name>child</name>\n<parent>gone</parent>\n<entities/>\n</CMapData>");
    const std::string error =
        path_text(negative) + ":4:1: error: parentIndex -2 is negative: only -1 means no parent\n";
    const std::string note = path_text(child) +
                             ":3:1: note: parent map \"gone\" is not in the set: its links are "
                             "left as they are\n";
    const ProgramRun loud = run_sort_command(dir, {"--check", "--lang", "en", negative, child});
    EXPECT_EQ(loud.out, error + note + "2 maps checked: 1 error, 1 note.\n");
    const ProgramRun quiet =
        run_sort_command(dir, {"--check", "--quiet", "--lang", "en", negative, child});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, error);
    const ProgramRun clean = run_sort_command(dir, {"-q", "--check", "--lang", "en", child});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "");
}

TEST_F(CommandLine, UsageIsExactlyTheseLines) {
    EXPECT_EQ(text_at(text_at(texts, "en"), "cli_usage"), USAGE_LINE);
}

TEST_F(CommandLine, HelpExplainsInTheRunsLanguageAndSucceeds) {
    for (const char* language : {"en", "fr"}) {
        const ProgramRun run = run_sort_command(dir, {"--help", "--lang", language});
        EXPECT_EQ(run.status, 0);
        // The default export folder is the one beside the program that ran.
        EXPECT_EQ(run.out, help_text(language, printed_path(dir / "bin" / "export")));
    }
    EXPECT_NE(text_of("en", "cli_help").find("Exit status"), std::string::npos);
    EXPECT_NE(text_of("fr", "cli_help").find("Code de sortie"), std::string::npos);
}

TEST_F(CommandLine, DoubleDashEndsOptions) {
    write_bytes(dir / "--lang", "<CMapData><entities/></CMapData>");
    const ProgramRun run = run_sort_command(dir, {"--lang", "en", "--", dir / "--lang"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, file_sorted_text("en", path_text(dir / "--lang"), 0,
                                        path_text(dir / "bin" / "export" / "--lang"), 0, 0) +
                           "\n" + summary("en", 1, 0, 0, 0));
}

// Names that no ANSI code page spells reach the program and its export whole (wide arguments
// on Windows), and the console gets UTF-8.
TEST_F(CommandLine, WideFileNamesPassThrough) {
    const std::filesystem::path name(u8"Carte \u00e9t\u00e9 \u65e5\u672c \u2713 \U0001F600.xml");
    write_bytes(dir / name, "<CMapData><entities/></CMapData>");
    const ProgramRun run = run_sort_command(dir, {"--lang", "fr", dir / name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, file_sorted_text("fr", path_text(dir / name), 0,
                                        path_text(dir / "bin" / "export" / name), 0, 0) +
                           "\n" + summary("fr", 1, 0, 0, 0));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "bin" / "export" / name));
}

// A drive's own folders, which Windows marks hidden and system (its recycle bin, System Volume
// Information), are skipped by a walk and counted as skipped, never read; a folder given by
// name is walked whatever its marks, as a drive's root is marked so too.
TEST_F(CommandLine, SystemFoldersFoundInAWalkAreSkipped) {
    const std::filesystem::path stick = dir / "stick";
    const std::filesystem::path bin = stick / "$RECYCLE.BIN";
    std::filesystem::create_directories(bin);
    write_bytes(stick / "kept.ymap.xml", "<CMapData><entities/></CMapData>");
    write_bytes(bin / "deleted.ymap.xml", "<CMapData><entities/></CMapData>");
    if (!mark_hidden_and_system(bin)) {
        GTEST_SKIP() << "no hidden and system marks kept here (POSIX systems have none; Wine "
                        "keeps them only where its file system can store them)";
    }
    const MapSet set = gather_map_set({stick}, dir / "export");
    ASSERT_EQ(set.entries.size(), 1u);
    EXPECT_EQ(set.entries.front().input, stick / "kept.ymap.xml");
    EXPECT_EQ(set.other_files, 1u);

    const ProgramRun walked = run_sort_command(dir, {"--lang", "en", stick});
    EXPECT_EQ(walked.status, 0) << walked.err;
    EXPECT_EQ(walked.out, file_sorted_text(
                              "en", path_text(stick / "kept.ymap.xml"), 0,
                              path_text(dir / "bin" / "export" / "stick" / "kept.ymap.xml"), 0, 0) +
                              "\n" + summary("en", 1, 0, 1, 0));
    EXPECT_EQ(walked.err, "");
    EXPECT_EQ(files_in(dir / "bin" / "export" / "stick"),
              std::vector<std::string>{"kept.ymap.xml"});

    const ProgramRun named = run_sort_command(dir, {"--lang", "en", bin});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out,
              file_sorted_text(
                  "en", path_text(bin / "deleted.ymap.xml"), 0,
                  path_text(dir / "bin" / "export" / "$RECYCLE.BIN" / "deleted.ymap.xml"), 0, 0) +
                  "\n" + summary("en", 1, 0, 0, 0));
}

namespace {

// `path` as the file system names it, without the clean-up Win32 makes of names (\\?\ on
// Windows): to make files that only other systems or such names make.
std::filesystem::path literal(const std::filesystem::path& path) {
#ifdef _WIN32
    return std::filesystem::path(L"\\\\?\\" + path.native());
#else
    return path;
#endif
}

// The working folder of the test and the programs it starts, for as long as it lives.
class WorkingFolder {
  public:
    explicit WorkingFolder(const std::filesystem::path& folder)
        : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(before_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    std::filesystem::path before_;
};

const char* const TWO_ITEMS =
    "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
    "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>";
// Its export, with the system's line breaks.
const char* const TWO_ITEMS_SORTED =
    "<?xml version='1.0' encoding='UTF-8'?>\n<CMapData>\n  <entities>\n    <Item>\n"
    "      <archetypeName>a</archetypeName>\n    </Item>\n    <Item>\n"
    "      <archetypeName>b</archetypeName>\n    </Item>\n  </entities>\n</CMapData>";

// The line that refuses `input`, whose export (or a folder for it) `refused` would bear a name
// that Windows keeps for itself.
std::string reserved_line(std::string_view language, const std::filesystem::path& input,
                          const std::filesystem::path& refused) {
    std::string reason = headline(language, "fs_reserved_name");
    reason.pop_back();  // its full stop, before the path
    return diagnostic_line(language, path_text(input), Severity::error,
                           labelled_text(language, reason,
                                         labelled_text(language, path_text(refused),
                                                       "a name Windows reserves"))) +
           "\n";
}

}  // namespace

// A name typed with a dot at its end: Windows reads the file without it, and the export bears
// the name read, never one that Explorer could neither open nor delete. Elsewhere the dot is
// part of the name, and such an export is refused, as it would be of no use back on Windows.
TEST_F(CommandLine, ATrailingDotIsReadAsWindowsReadsIt) {
    const std::filesystem::path exports = dir / "bin" / "export";
    const WorkingFolder here(dir);
    for (const std::filesystem::path& given :
         {std::filesystem::path("plain.ymap.xml."), dir / "plain.ymap.xml."}) {
        SCOPED_TRACE(given);
#ifdef _WIN32
        write_bytes(dir / "plain.ymap.xml", TWO_ITEMS);
        const std::filesystem::path read =
            given.is_absolute() ? dir / "plain.ymap.xml" : "plain.ymap.xml";
        const ProgramRun run = run_sort_command(dir, {"--lang", "en", given});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, file_sorted_text("en", path_text(read), 2,
                                            path_text(exports / "plain.ymap.xml"), 0, 0) +
                               "\n" + summary("en", 1, 0, 0, 0));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_bytes(exports / "plain.ymap.xml"),
                  with_line_break(TWO_ITEMS_SORTED, NATIVE_LINE_BREAK));
        EXPECT_EQ(files_in(exports), std::vector<std::string>{"plain.ymap.xml"});
#else
        write_bytes(dir / "plain.ymap.xml.", TWO_ITEMS);
        const ProgramRun run = run_sort_command(dir, {"--lang", "en", given});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, summary("en", 0, 1, 0, 0));
        EXPECT_EQ(run.err, reserved_line("en", given, exports / "plain.ymap.xml.") +
                               advice("en", "fs_reserved_name"));
        EXPECT_EQ(files_in(exports), std::vector<std::string>{});
#endif
    }
}

// Maps whose exports would bear names that Windows keeps for itself (made on another system,
// or through \\?\ names) are refused, each with its reason, in both languages; the others are
// sorted, and nothing is written under such a name.
TEST_F(CommandLine, NamesWindowsReservesAreRefused) {
    const std::filesystem::path maps = dir / "maps";
    std::filesystem::create_directories(maps);
    ensure_folder(maps / "aux");  // the file layer names it literally
    write_bytes(literal(maps / "con.ymap.xml"), TWO_ITEMS);
    write_bytes(literal(maps / "aux" / "inner.ymap.xml"), TWO_ITEMS);
    write_bytes(maps / "console.ymap.xml", TWO_ITEMS);
    const std::filesystem::path exports = dir / "bin" / "export" / "maps";
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        const ProgramRun run = run_sort_command(dir, {"--lang", language, "--jobs", "1", maps});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, file_sorted_text(language, path_text(maps / "console.ymap.xml"), 2,
                                            path_text(exports / "console.ymap.xml"), 0, 0) +
                               "\n" + summary(language, 1, 2, 0, 0));
        EXPECT_EQ(run.err,
                  reserved_line(language, maps / "con.ymap.xml", exports / "con.ymap.xml") +
                      reserved_line(language, maps / "aux" / "inner.ymap.xml", exports / "aux") +
                      advice(language, "fs_reserved_name"));
        EXPECT_EQ(files_in(exports), std::vector<std::string>{"console.ymap.xml"});
    }
    // Named alone, it is read by its own name (not taken for the console) and refused alike.
    const ProgramRun named = run_sort_command(dir, {"--lang", "en", maps / "con.ymap.xml"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err,
              reserved_line("en", maps / "con.ymap.xml", dir / "bin" / "export" / "con.ymap.xml") +
                  advice("en", "fs_reserved_name"));
    // Gone by their literal names: the scratch folder's removal would reach devices instead.
    remove_file_quietly(maps / "con.ymap.xml");
    remove_file_quietly(maps / "aux" / "inner.ymap.xml");
    std::error_code ignored;
    std::filesystem::remove(literal(maps / "aux"), ignored);
}

// Deep mod folders: past Windows' old 260-character limit, for the input and the export.
TEST_F(CommandLine, LongPathsWork) {
    std::filesystem::path deep = dir;
    for (int level = 0; deep.native().size() < 300; ++level) {
        deep /= std::string(40, static_cast<char>('a' + level));
    }
    std::filesystem::create_directories(deep);
    write_bytes(deep / "map.ymap.xml",
                "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
                "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>");
    const ProgramRun run =
        run_sort_command(dir, {"--export-dir", deep / "export", deep / "map.ymap.xml"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string sorted = read_bytes(deep / "export" / "map.ymap.xml");
    EXPECT_LT(sorted.find(">a<"), sorted.find(">b<"));
}

TEST(ConsoleOutput, WholeUtf8SequencesAreWrittenAndCutOnesWait) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t complete;
    };
    for (const Case& c : {
             Case{"empty", "", 0},
             Case{"ascii", "abc\n", 4},
             Case{"two bytes whole", "\xc3\xa9", 2},
             Case{"two bytes cut", "a\xc3", 1},
             Case{"three bytes cut after one", "a\xe2", 1},
             Case{"three bytes cut after two", "a\xe2\x9c", 1},
             Case{"three bytes whole", "a\xe2\x9c\x93", 4},
             Case{"four bytes cut after three", "\xf0\x9f\x98", 0},
             Case{"four bytes whole", "\xf0\x9f\x98\x80", 4},
             Case{"stray continuation bytes", "\x80\x80\x80\x80\x80", 5},
         }) {
        EXPECT_EQ(complete_utf8_length(c.text), c.complete) << c.name;
    }
}

TEST_F(CommandLine, ExportDirChoosesWhereExportsGo) {
    write_bytes(dir / "a.xml", "<CMapData><entities/></CMapData>");
    const std::filesystem::path chosen = dir / "chosen" / "sub";
    const ProgramRun run =
        run_sort_command(dir, {"--export-dir", chosen, "--lang", "en", dir / "a.xml"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The real place, not the window's short ".../export/" form.
    EXPECT_EQ(run.out, path_text(dir / "a.xml") + ": 0 entities sorted, saved in " +
                           path_text(chosen / "a.xml") +
                           "\n1 file sorted, 0 failed, 0 skipped; 0 entities kept in place, 0 LOD "
                           "links updated.\n");
    EXPECT_EQ(files_in(chosen), std::vector<std::string>{"a.xml"});
    EXPECT_EQ(files_in(dir / "bin" / "export"), std::vector<std::string>{});
}

// A file reached twice (its folder, then itself) is read once: the second mention is skipped
// with a line naming the first, and is not a failure.
TEST_F(CommandLine, AFileReachedTwiceIsReadOnce) {
    std::filesystem::create_directories(dir / "maps");
    write_bytes(dir / "maps" / "a.ymap.xml", "<CMapData><entities/></CMapData>");
    const ProgramRun run =
        run_sort_command(dir, {"--lang", "en", dir / "maps", dir / "maps" / "a.ymap.xml"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string earlier = path_text(dir / "maps" / "a.ymap.xml");
    EXPECT_NE(run.out.find(earlier + ": same file as " + earlier + ", skipped\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with(summary("en", 1, 0, 1, 0))) << run.out;
    EXPECT_EQ(run.err, "");
}

// --check on each LOD family case prints what the case's check.txt holds (paths from the case's
// folder), exits 1 when it reports errors, and writes nothing.
TEST_F(CommandLine, CheckReportsEachFamilyCase) {
    const std::filesystem::path families = data_dir() / "lod_families";
    for (const std::string& family : files_in(families)) {
        if (family == "README.md") {
            continue;
        }
        const std::filesystem::path inputs = families / family / "inputs";
        const ProgramRun run = run_sort_command(dir, {"--check", "--lang", "en", inputs});
        std::string out = run.out;
        const std::string prefix = path_text(inputs);
        for (auto at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at)) {
            out.replace(at, prefix.size() + 1, "inputs/");  // the separator after it too
        }
        const std::string expected = read_bytes(families / family / "check.txt");
        EXPECT_EQ(out, expected) << family;
        const bool errors = expected.find(" 0 errors,") == std::string::npos;
        EXPECT_EQ(run.status, errors ? 1 : 0) << family;
        // A failing check ends with the way to mend what the sort can.
        EXPECT_EQ(run.err, errors ? text_of("en", "check_hint") + "\n" : "") << family;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "export"));
}

namespace {

// One map in an encoding, with an internal DTD: its first item is out of order, the second one's
// parentIndex is negative.
std::string dtd_map(const std::string& encoding, const std::string& e_acute) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\"?>\n"
           "<!DOCTYPE CMapData [<!ATTLIST Item type CDATA #IMPLIED>]>\n"
           "<CMapData>\n <entities>\n"
           "  <Item type=\"CEntityDef\"><archetypeName>z" +
           e_acute +
           "</archetypeName></Item>\n"
           "  <Item type=\"CEntityDef\"><archetypeName>a</archetypeName>\n"
           "   <parentIndex value=\"-2\"/>\n  </Item>\n </entities>\n</CMapData>\n";
}
const std::string DTD_MAP_UTF8 = dtd_map("UTF-8", "\xC3\xA9");
const std::string DTD_MAP_LATIN1 = dtd_map("ISO-8859-1", "\xE9");
const std::string DTD_MAP_WINDOWS1252 = dtd_map("windows-1252", "\xE9");
const char* const DTD_MAP_FINDINGS =
    "FILE:5:3: error: entity 0 (\"z\u00e9\") is out of order: the sort puts it at 1\n"
    "FILE:7:4: error: parentIndex -2 is negative: only -1 means no parent\n"
    "1 map checked: 2 errors, 0 notes.\n";

// A start tag that needs an entity the DTD does not declare.
std::string dtd_undeclared(const std::string& encoding) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\"?>\n"
           "<!DOCTYPE CMapData [<!ENTITY declared \"1\">]>\n"
           "<CMapData>\n <entities>\n"
           "  <Item type=\"&undeclared;\"><archetypeName>a</archetypeName></Item>\n"
           " </entities>\n</CMapData>\n";
}
const std::string DTD_UNDECLARED_UTF8 = dtd_undeclared("UTF-8");
const std::string DTD_UNDECLARED_LATIN1 = dtd_undeclared("ISO-8859-1");
const char* const DTD_UNDECLARED_FINDINGS =
    "FILE:5:3: error: undefined entity\n0 maps checked: 1 error, 0 notes.\n";

// The counter says what it counts, rewrites itself in place, and leaves a clean line behind
// for what is printed next; nothing at all where it is not to be shown.
TEST(ProgressLine, SaysWhatItCountsAndWipesItself) {
    std::ostringstream err;
    ProgressLine counter(err, "en", "cli_sorting", true);
    counter.show(1, 400);
    counter.show(132, 400);
    counter.clear();
    EXPECT_EQ(err.str(), "\rSorting 1/400 maps\rSorting 132/400 maps\r" +
                             std::string(std::string("Sorting 132/400 maps").size(), ' ') + "\r");
    std::ostringstream french;
    ProgressLine checking(french, "fr", "cli_checking", true);
    checking.show(1, 1);
    checking.clear();
    // Wiped by as many spaces as it has characters, not bytes.
    EXPECT_EQ(french.str(),
              "\rV\u00e9rification\u00a0: 1/1\u00a0carte\r" + std::string(24, ' ') + "\r");
    std::ostringstream piped;
    ProgressLine hidden(piped, "en", "cli_sorting", false);
    hidden.show(1, 2);
    hidden.clear();
    EXPECT_EQ(piped.str(), "");
}

}  // namespace

TEST_F(CommandLine, CheckFindsWhatASingleFileHolds) {
    struct Case {
        const char* name;
        const char* bytes;  // nullptr for a file that does not exist
        int status;
        const char* output;  // FILE stands for the file's path
    };
    for (const Case& c : {
             Case{"sorted",
                  "<CMapData><name>sorted</name><entities><Item><archetypeName>a"
                  "</archetypeName></Item><Item><archetypeName>B</archetypeName></Item>"
                  "</entities></CMapData>",
                  0, "1 map checked: 0 errors, 0 notes.\n"},
             Case{"malformed", "<CMapData><entities></CMapData>", 1,
                  "FILE:1:23: error: mismatched tag\n0 maps checked: 1 error, 0 notes.\n"},
             Case{"missing", nullptr, 1,
                  "FILE: error: The file or folder cannot be found.\n"
                  "0 maps checked: 1 error, 0 notes.\n"},
             Case{"links",
                  "<CMapData>\n<entities>\n<Item>\n<parentIndex value=\"-2\"/>\n</Item>\n"
                  "<Item>\n<parentIndex value=\"5\"/>\n</Item>\n</entities>\n</CMapData>",
                  1,
                  "FILE:4:1: error: parentIndex -2 is negative: only -1 means no parent\n"
                  "FILE:7:1: error: parentIndex 5 names no entity: map \"links.ymap.xml\" has 2\n"
                  "1 map checked: 2 errors, 0 notes.\n"},
             // No value names anything, yet -2 is still an error.
             Case{"negative_only",
                  "<CMapData>\n<entities>\n<Item>\n<parentIndex value=\"-2\"/>\n</Item>\n"
                  "</entities>\n</CMapData>",
                  1,
                  "FILE:4:1: error: parentIndex -2 is negative: only -1 means no parent\n"
                  "1 map checked: 1 error, 0 notes.\n"},
             // The sort puts the other children of entities first.
             Case{"other_after_items",
                  "<CMapData>\n<entities>\n<Item><archetypeName>a</archetypeName></Item>\n"
                  "<Extension />\n</entities>\n</CMapData>",
                  1,
                  "FILE:4:1: error: this child of <entities> is not an Item and follows Items: the "
                  "sort puts it before them\n1 map checked: 1 error, 0 notes.\n"},
             // One finding, one line.
             Case{"line_break_in_name",
                  "<CMapData>\n<entities>\n<Item><archetypeName>b&#10;x</archetypeName></Item>\n"
                  "<Item><archetypeName>a</archetypeName></Item>\n</entities>\n</CMapData>",
                  1,
                  "FILE:3:1: error: entity 0 (\"b x\") is out of order: the sort puts it at 1\n"
                  "1 map checked: 1 error, 0 notes.\n"},
             // With a DTD, start tags with attributes are read again for their references: the
             // place stays the tag's start in every encoding.
             Case{"dtd_utf8", DTD_MAP_UTF8.c_str(), 1, DTD_MAP_FINDINGS},
             Case{"dtd_latin1", DTD_MAP_LATIN1.c_str(), 1, DTD_MAP_FINDINGS},
             Case{"dtd_windows1252", DTD_MAP_WINDOWS1252.c_str(), 1, DTD_MAP_FINDINGS},
             Case{"dtd_undeclared_utf8", DTD_UNDECLARED_UTF8.c_str(), 1, DTD_UNDECLARED_FINDINGS},
             Case{"dtd_undeclared_latin1", DTD_UNDECLARED_LATIN1.c_str(), 1,
                  DTD_UNDECLARED_FINDINGS},
         }) {
        const std::filesystem::path file = dir / (std::string(c.name) + ".ymap.xml");
        if (c.bytes != nullptr) {
            write_bytes(file, c.bytes);
        }
        const ProgramRun run = run_sort_command(dir, {"--check", "--lang", "en", file});
        std::string expected = c.output;
        for (auto at = expected.find("FILE"); at != std::string::npos; at = expected.find("FILE")) {
            expected.replace(at, 4, path_text(file));
        }
        EXPECT_EQ(run.out, expected) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "export"));
}

// The check reads a set as the sort does: files of one name in two folders are both read (no
// export is written, so they cannot clash), and a parent map that failed to read is named as
// such.
TEST_F(CommandLine, CheckReadsTheSetAsTheSortDoes) {
    const std::filesystem::path set = dir / "set";
    std::filesystem::create_directories(set / "a");
    std::filesystem::create_directories(set / "b");
    write_bytes(set / "a" / "x.ymap.xml", "<CMapData><entities/></CMapData>");
    write_bytes(set / "b" / "x.ymap.xml", "<CMapData><entities/></CMapData>");
    write_bytes(set / "broken.ymap.xml", "<CMapData><entities>");
    write_bytes(set / "child.ymap.xml",
                "<CMapData>\n<name>child</name>\n<parent>broken</parent>\n<entities/>\n"
                "</CMapData>");
    const ProgramRun run = run_sort_command(dir, {"--check", "--lang", "en", set});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(path_text(set / "child.ymap.xml") +
                           ":3:1: note: parent map \"broken\" is in the set but could not be "
                           "read: its links are left as they are\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("3 maps checked: 1 error, 1 note.\n")) << run.out;
}

// Paths that hold no map export are a failure, told on standard error, sorting or checking.
TEST_F(CommandLine, PathsWithoutMapsAreAFailure) {
    std::filesystem::create_directories(dir / "notes" / "sub");
    write_bytes(dir / "notes" / "a.txt", "not a map");
    write_bytes(dir / "notes" / "sub" / "b.xml", "not a map either");
    std::filesystem::create_directories(dir / "empty");
    struct Case {
        const char* language;
        Arguments arguments;
        std::size_t skipped;
    };
    for (const Case& c : {Case{"en", {dir / "notes"}, 2}, Case{"fr", {dir / "notes"}, 2},
                          Case{"fr", {"--check", dir / "notes"}, 2}, Case{"en", {dir / "empty"}, 0},
                          Case{"fr", {dir / "empty"}, 0}}) {
        Arguments arguments{"--lang", c.language};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = run_sort_command(dir, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::filesystem::path folder = c.arguments.back();
        EXPECT_EQ(run.err, diagnostic_line(c.language, path_text(folder), Severity::note,
                                           no_maps_note(c.language, 0)) +
                               "\n" + counted_text(c.language, "no_maps", c.skipped) + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "export"));
}

TEST_F(CommandLine, FrenchCheckLinesSetTheirColonsApart) {
    write_bytes(dir / "links.ymap.xml",
                "<CMapData>\n<entities>\n<Item>\n<parentIndex value=\"-2\"/>\n</Item>\n"
                "</entities>\n</CMapData>");
    const std::filesystem::path missing = dir / "missing.ymap.xml";
    const ProgramRun run =
        run_sort_command(dir, {"--check", "--lang", "fr", dir / "links.ymap.xml", missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.out,
        path_text(dir / "links.ymap.xml") +
            ":4:1: erreur\u00a0: parentIndex -2 est n\u00e9gatif\u00a0: seul -1 signifie "
            "\u00ab\u00a0sans parent\u00a0\u00bb\n" +
            path_text(missing) + "\u00a0: erreur\u00a0: " +
            text_of("fr", "fs_not_found").substr(0, text_of("fr", "fs_not_found").find('\n')) +
            "\n1 carte v\u00e9rifi\u00e9e\u00a0: 2 erreurs, 0 remarque.\n");
}

// A stream that refuses every write, as a full disk or a closed pipe may.
class RefusingBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// What nothing foresaw is told on standard error, and the program ends with 1 instead of being
// aborted.
TEST_F(CommandLine, UnexpectedFailureIsToldAndExitsWithOne) {
    write_bytes(dir / "a.ymap.xml", "<CMapData><entities/></CMapData>");
    for (const char* language : {"en", "fr"}) {
        RefusingBuffer refusing;
        std::ostream out(&refusing);
        out.exceptions(std::ios::badbit);
        std::ostringstream err;
        const int status = run_command_line(
            {"--lang", language, "--export-dir", dir / "export", dir / "a.ymap.xml"}, out, err);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.str().rfind(labelled_text(language, "veldrith-sort",
                                                text_of(language, "err_unexpected_msg")) +
                                      "\n",
                                  0),
                  0u)
            << err.str();
    }
}

#ifndef _WIN32
// Names that are not UTF-8 (POSIX systems allow any bytes) reach the files whole.
TEST_F(CommandLine, NamesThatAreNotUtf8AreSorted) {
    const std::filesystem::path name = "carte-\xE9t\xE9.ymap.xml";  // Latin-1 bytes
    write_bytes(dir / name,
                "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
                "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>");
    const ProgramRun run = run_sort_command(dir, {"--lang", "en", dir / name});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string sorted = read_bytes(dir / "bin" / "export" / name);
    EXPECT_LT(sorted.find(">a<"), sorted.find(">b<"));
}

// The count of files read shows on a terminal, never with --quiet.
TEST_F(CommandLine, QuietShowsNoProgressCount) {
    std::filesystem::create_directories(dir / "maps");
    for (const char* name : {"a.ymap.xml", "b.ymap.xml"}) {
        write_bytes(dir / "maps" / name, "<CMapData><entities/></CMapData>");
    }
    // Standard error becomes a terminal for the while.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int other_end = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(other_end, 0);
    const int saved = dup(STDERR_FILENO);
    dup2(other_end, STDERR_FILENO);
    const bool terminal_seen = stderr_is_terminal();
    std::map<bool, std::string> progress;
    for (const bool quiet : {false, true}) {
        Arguments arguments{"--export-dir", dir / "export", dir / "maps"};
        if (quiet) {
            arguments.insert(arguments.begin(), "--quiet");
        }
        std::ostringstream out;
        std::ostringstream err;
        run_command_line(arguments, out, err);
        progress[quiet] = err.str();
    }
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(other_end);
    close(terminal);
    ASSERT_TRUE(terminal_seen);
    EXPECT_NE(progress[false].find("2/2"), std::string::npos);
    EXPECT_EQ(progress[true], "");
}
#endif

// A fault in one step of one file's work: the step, and whether the run is a check.
struct StepFaultRow {
    std::string name;  // the step's
    bool check = false;
};
void PrintTo(const StepFaultRow& row, std::ostream* out) {
    *out << row.name;
}

class AFaultInOneFilesStep : public ScratchDir,
                             public ::testing::WithParamInterface<StepFaultRow> {};

// A fault in one step of one file's work (here memory running out, by the test hook) fails that

// Folder `maps` in `dir` with three small maps, a, b and c.
std::filesystem::path three_small_maps(const std::filesystem::path& dir) {
    const std::filesystem::path maps = dir / "maps";
    std::filesystem::create_directories(maps);
    for (const char* name : {"a", "b", "c"}) {
        write_bytes(maps / (std::string(name) + ".ymap.xml"),
                    "<CMapData><entities><Item><archetypeName>x</archetypeName></Item>"
                    "</entities></CMapData>");
    }
    return maps;
}

// file with its reason; the other files are sorted or checked, and the exit status is 1.
TEST_P(AFaultInOneFilesStep, FailsThatFileAlone) {
    const StepFaultRow& row = GetParam();
    const std::filesystem::path maps = three_small_maps(dir);
    const std::filesystem::path export_dir = dir / "bin" / "export" / "maps";
    const auto sorted = [&](const char* name) {
        return file_sorted_text("en", path_text(maps / name), 1, path_text(export_dir / name), 0,
                                0) +
               "\n";
    };
    const std::string out_of_memory = system_words_in(
        "en", [] { return std::make_error_code(std::errc::not_enough_memory).message(); });
    const std::string failed =
        path_text(maps / "b.ymap.xml") +
        ": error: There is not enough memory for this file: " + out_of_memory + "\n" +
        advice("en", "fs_out_of_memory");
    SortOutcome memory_failure;
    memory_failure.status = SortStatus::failed;
    memory_failure.file_problem = FileProblem::out_of_memory;
    const std::string reason = failure_message(memory_failure, "en").text;
    Arguments arguments{"--lang", "en", "--jobs", "2", maps};
    if (row.check) {
        arguments.insert(arguments.begin(), "--check");
    }
    const ProgramRun run =
        run_sort_command(dir, arguments, {"VELDRITH_TEST_FAULT=" + row.name + ":b.ymap.xml"});
    EXPECT_EQ(run.status, 1);
    if (row.check) {
        EXPECT_EQ(run.out, path_text(maps / "b.ymap.xml") +
                               ": error: " + reason.substr(0, reason.find('\n')) +
                               "\n2 maps checked: 1 error, 0 notes.\n");
        EXPECT_EQ(run.err, text_of("en", "check_hint") + "\n");
        return;
    }
    EXPECT_EQ(lines_in_order(run.out), lines_in_order(sorted("a.ymap.xml") + sorted("c.ymap.xml") +
                                                      summary("en", 2, 1, 0, 0)));
    EXPECT_EQ(run.err, failed);
    EXPECT_EQ(files_in(export_dir), (std::vector<std::string>{"a.ymap.xml", "c.ymap.xml"}));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, AFaultInOneFilesStep,
                         ::testing::Values(StepFaultRow{"read", false},
                                           StepFaultRow{"write", false},
                                           StepFaultRow{"check", true}),
                         RowName());

// An inconsistency inside the program (here the entity records and their bytes made to disagree
// by the test hook) is told as an internal error to report, in either language, not as the file's
// problem; the other files are sorted and the exit status is 1.
TEST_F(CommandLine, AnInternalErrorIsToldAsSuchAndFailsThatFileAlone) {
    const std::filesystem::path maps = three_small_maps(dir);
    const std::filesystem::path export_dir = dir / "bin" / "export" / "maps";
    const std::filesystem::path broken = maps / "b.ymap.xml";
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        std::filesystem::remove_all(dir / "bin" / "export");
        const ProgramRun run = run_sort_command(dir, {"--lang", language, "--jobs", "2", maps},
                                                {"VELDRITH_TEST_FAULT=disagree:b.ymap.xml"});
        EXPECT_EQ(run.status, 1);
        std::string out;
        for (const char* name : {"a.ymap.xml", "c.ymap.xml"}) {
            out += file_sorted_text(language, path_text(maps / name), 1,
                                    path_text(export_dir / name), 0, 0) +
                   "\n";
        }
        EXPECT_EQ(lines_in_order(run.out), lines_in_order(out + summary(language, 2, 1, 0, 0)));
        const std::string internal = headline(language, "err_internal_msg");
        EXPECT_EQ(run.err,
                  labelled_text(
                      language, path_text(broken),
                      labelled_text(language, text_of(language, "check_error"),
                                    labelled_text(language, internal.substr(0, internal.size() - 1),
                                                  "entity records and their "
                                                  "bytes disagree"))) +
                      "\n" + advice(language, "err_internal_msg"));
        EXPECT_EQ(files_in(export_dir), (std::vector<std::string>{"a.ymap.xml", "c.ymap.xml"}));
    }
}

// A large map is read in two parts at once. When the second reading fails, the first reads the
// rest itself and the export is as ever; when joining the parts fails, the map fails as when
// memory runs out, and nothing is written.
TEST_F(CommandLine, AFaultInEitherPartOfALargeMap) {
    const std::string xml = large_linked_map();
    std::filesystem::create_directories(dir / "alone");
    SortOptions one_core;
    one_core.reading.spare_core = false;
    const SortedBytes expected = sort_bytes(dir / "alone", xml, one_core, "big.ymap.xml");
    ASSERT_EQ(expected.outcome.status, SortStatus::ok);
    write_bytes(dir / "big.ymap.xml", xml);
    const std::filesystem::path exported = dir / "bin" / "export" / "big.ymap.xml";
    struct Case {
        const char* step;
        int status;
    };
    for (const Case& c : {Case{"second part", 0}, Case{"join", 1}}) {
        SCOPED_TRACE(c.step);
        std::filesystem::remove_all(dir / "bin" / "export");
        const ProgramRun run =
            run_sort_command(dir, {"--lang", "en", dir / "big.ymap.xml"},
                             {"VELDRITH_TEST_FAULT=" + std::string(c.step) + ":big.ymap.xml"});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_TRUE(read_bytes(exported) == expected.output);
            EXPECT_EQ(broken_large_map_link(read_bytes(exported)), "");
        } else {
            EXPECT_NE(run.err.find(std::make_error_code(std::errc::not_enough_memory).message()),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(std::filesystem::exists(exported));
        }
        EXPECT_TRUE(read_bytes(dir / "big.ymap.xml") == xml);
    }
}

// A map retained from its first reading is read once more, to tell whether it changed: when that
// fails, its family is not written, and nothing of it is left in the export folder.
TEST_F(CommandLine, ARetainedMapThatCannotBeReadAgainLeavesItsFamilyUnwritten) {
    const std::filesystem::path family = data_dir() / "lod_families" / "parent_and_two_children";
    const ProgramRun run = run_sort_command(dir, {"--lang", "en", "--jobs", "2", family / "inputs"},
                                            {"VELDRITH_TEST_FAULT=reread:fam_lod.ymap.xml"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("fam_lod.ymap.xml"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("0 files sorted, 3 failed"), std::string::npos) << run.out;
    const std::filesystem::path exports = dir / "bin" / "export" / "inputs";
    EXPECT_TRUE(!std::filesystem::exists(exports) || files_in(exports).empty());
}

// Another run's scratch file, still being written, is left alone; one whose writer is gone is
// removed by the next run that writes into its folder.
TEST_F(CommandLine, ALiveWritersScratchFileIsLeftAloneADeadOnesRemoved) {
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    write_bytes(out / ".veldrith-1234.tmp", "left by a killed run");
    write_bytes(out / ".veldrith-notes.tmp", "not a scratch file's name");
    // This process is the live writer, halfway through an export of its own.
    ScratchFile live = create_scratch_file(out, out / "held.ymap.xml");
    write_all(live.file, "half", 4, out / "held.ymap.xml");
    name_scratch_file(live, out / "held.ymap.xml");
    const std::filesystem::path live_name = live.path.filename();

    write_bytes(dir / "a.ymap.xml", "<CMapData><entities/></CMapData>");
    const ProgramRun run =
        run_sort_command(dir, {"--lang", "en", "--export-dir", out, dir / "a.ymap.xml"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> left{".veldrith-notes.tmp", path_text(live_name), "a.ymap.xml"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(files_in(out), left);

    write_all(live.file, " done", 5, out / "held.ymap.xml");
    replace_with_scratch_file(live, out / "held.ymap.xml", false);
    EXPECT_EQ(read_bytes(out / "held.ymap.xml"), "half done");
    EXPECT_EQ(files_in(out),
              (std::vector<std::string>{".veldrith-notes.tmp", "a.ymap.xml", "held.ymap.xml"}));
}

#ifndef _WIN32
// A map of `items` entities whose names `seed` scatters.
std::string scattered_map(std::size_t items, std::uint32_t seed) {
    std::string map = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CMapData>\n <entities>\n";
    for (std::size_t i = 0; i < items; ++i) {
        seed = seed * 1664525u + 1013904223u;
        map += "  <Item type=\"CEntityDef\">\n   <archetypeName>prop_" + std::to_string(seed >> 8) +
               "</archetypeName>\n   <flags value=\"1572865\"/>\n  </Item>\n";
    }
    return map + " </entities>\n</CMapData>\n";
}

// veldrith-sort killed without warning (SIGKILL) at moments spread over a run: each export is
// always absent, the previous one or the new one, byte for byte; one more complete run leaves
// every export new and no scratch file in the folder.
TEST_F(CommandLine, KilledRunsLeaveEachExportWholeAndNoScratchFile) {
    constexpr std::size_t MAPS = 36;
    const std::filesystem::path maps = dir / "maps";
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(maps);
    std::filesystem::create_directories(out / "maps");
    std::map<std::string, std::string> previous;
    for (std::size_t i = 0; i < MAPS; ++i) {
        const std::string name = "map_" + std::to_string(i) + ".ymap.xml";
        write_bytes(maps / name, scattered_map(400 + 40 * i, static_cast<std::uint32_t>(i)));
        if (i % 2 == 0) {  // the others have no export yet
            previous[name] = "previous export of " + name;
            write_bytes(out / "maps" / name, previous[name]);
        }
    }
    // The new exports, and how long a whole run takes.
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun reference =
        run_sort_command(dir, {"--quiet", "--jobs", "2", "--export-dir", dir / "new", maps});
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(reference.status, 0) << reference.err;

    const Arguments arguments{"--quiet", "--jobs", "2", "--export-dir", out, maps};
    constexpr int KILLS = 12;
    int killed = 0;
    for (int kill = 0; kill < KILLS; ++kill) {
        killed +=
            killed_at(sort_command_in(dir), arguments, dir, whole * (2 * kill + 1) / (2 * KILLS))
                ? 1
                : 0;
        for (const std::string& file : files_in(maps)) {
            const std::filesystem::path exported = out / "maps" / file;
            if (!std::filesystem::exists(exported)) {
                EXPECT_FALSE(previous.contains(file)) << file << " lost after kill " << kill;
                continue;
            }
            const std::string bytes = read_bytes(exported);
            EXPECT_TRUE(bytes == read_bytes(dir / "new" / "maps" / file) ||
                        (previous.contains(file) && bytes == previous[file]))
                << file << " torn after kill " << kill;
        }
    }
    EXPECT_GE(killed, KILLS / 2) << "the runs ended before most kills";

    write_bytes(out / "maps" / ".veldrith-99.tmp", "as a run killed between link and move leaves");
    const ProgramRun complete = run_sort_command(dir, arguments);
    EXPECT_EQ(complete.status, 0) << complete.err;
    EXPECT_EQ(files_in(out / "maps"), files_in(maps));
    for (const std::string& file : files_in(maps)) {
        EXPECT_EQ(read_bytes(out / "maps" / file), read_bytes(dir / "new" / "maps" / file)) << file;
    }
}
#endif

}  // namespace veldrith::test
