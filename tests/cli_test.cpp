// veldrith-sort, run as a separate program from a copy in a scratch folder, so that its export
// folder lands beside that copy.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

#include "console_output.h"
#include "test_support.h"
#include "texts.h"
#include "xml_reasons.h"

namespace veldrith::test {

namespace {

using Arguments = std::vector<std::filesystem::path>;

// The program's copy in `dir`/bin, made on first use.
std::filesystem::path sort_command_in(const std::filesystem::path& dir) {
    const std::filesystem::path built = VELDRITH_SORT_PROGRAM;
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

std::string text_of(const char* language, const char* key) {
    return texts.at(language).at(key);
}

// The set's closing line, as printed.
std::string summary(const char* language, std::size_t sorted, std::size_t failed,
                    std::size_t skipped, std::size_t kept, std::size_t relinked = 0) {
    return set_summary_text(texts.at(language), sorted, failed, skipped, kept, relinked) + "\n";
}

const char* const USAGE_LINE =
    "usage: veldrith-sort [--lang fr|en] [--export-dir DIR] [--jobs N] [--quiet] PATH...\n"
    "       veldrith-sort --check [--lang fr|en] [--jobs N] PATH...\n";

}  // namespace

void register_command_line_tests() {
    register_data_tests(
        "CommandLine", "", [](const std::filesystem::path& dir, const DataCase& data_case) {
            const ProgramRun run = run_sort_command(dir, {"--lang", "en", data_case.input_path()});
            const std::filesystem::path export_dir = dir / "bin" / "export";
            if (data_case.outcome == "ok") {
                EXPECT_EQ(run.status, 0) << run.err;
                const std::size_t kept = std::stoul(data_case.kept);
                const std::size_t relinked = std::stoul(data_case.relinked);
                EXPECT_EQ(run.out, file_sorted_text(
                                       texts.at("en"), path_text(data_case.input_path()),
                                       std::stoul(data_case.count),
                                       path_text(export_dir / data_case.input), kept, relinked) +
                                       "\n" + summary("en", 1, 0, 0, kept, relinked));
                EXPECT_EQ(run.err, "");
                // The program writes the system's own line breaks: CR LF on Windows.
                EXPECT_EQ(
                    read_bytes(export_dir / data_case.input),
                    with_line_break(read_bytes(data_case.expected_path()), NATIVE_LINE_BREAK));
                return;
            }
            const char* key = data_case.outcome == "binary" ? "err_binary"
                              : data_case.outcome == "xml"  ? "err_xml"
                                                            : "err_struct";
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, summary("en", 0, 1, 0, 0));
            std::string expected_err = path_text(data_case.input_path()) + ": " +
                                       text_of("en", (std::string(key) + "_title").c_str()) + "\n" +
                                       text_of("en", (std::string(key) + "_msg").c_str()) + "\n";
            if (data_case.outcome == "xml") {  // then where, as the sort run finds it
                const SortOutcome outcome = run_sort(data_case.input_path());
                expected_err +=
                    path_text(data_case.input_path()) + ":" +
                    std::to_string(outcome.xml_error.line) + ":" +
                    std::to_string(outcome.xml_error.column) + ": " +
                    xml_reason("en", outcome.xml_error.message, outcome.xml_error.entity) + "\n";
            }
            EXPECT_EQ(run.err, expected_err);
            EXPECT_EQ(files_in(export_dir), std::vector<std::string>{});
        });
}

using CommandLine = ScratchDir;

TEST_F(CommandLine, SpeaksFrenchUnlessToldOtherwise) {
    write_bytes(dir / "a.xml",
                "<CMapData><entities><Item><archetypeName>x</archetypeName>"
                "</Item></entities></CMapData>");
    const ProgramRun run = run_sort_command(dir, {dir / "a.xml"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, path_text(dir / "a.xml") + " : 1 entités triées, sauvegardé dans " +
                           path_text(dir / "bin" / "export" / "a.xml") +
                           "\n1 fichiers triés, 0 en échec, 0 ignorés ; 0 entités laissées en "
                           "place, 0 liens LOD mis à jour.\n");
}

TEST_F(CommandLine, GoesOnAfterAFailureAndExitsWithOne) {
    write_bytes(dir / "bad.xml", "<CMapData><entities></CMapData>");
    write_bytes(dir / "good.xml", "<CMapData><entities/></CMapData>");
    const std::filesystem::path missing = dir / "missing.xml";
    const ProgramRun run = run_sort_command(dir, {dir / "bad.xml", missing, dir / "good.xml"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, file_sorted_text(texts.at("fr"), path_text(dir / "good.xml"), 0,
                                        path_text(dir / "bin" / "export" / "good.xml"), 0, 0) +
                           "\n" + summary("fr", 1, 2, 0, 0));
    EXPECT_EQ(run.err, path_text(dir / "bad.xml") + ": Erreur XML\n" +
                           text_of("fr", "err_xml_msg") + "\n" + path_text(dir / "bad.xml") +
                           ":1:23: balise mal appari\u00e9e\n" + path_text(missing) + ": Error\n" +
                           file_error_box(texts.at("fr"), "fs_not_found", missing, missing_file()) +
                           "\n");
    EXPECT_EQ(files_in(dir / "bin" / "export"), std::vector<std::string>{"good.xml"});
}

TEST_F(CommandLine, UsageErrorsExitWithTwo) {
    struct Case {
        const char* arguments;
        const char* problem;
    };
    for (const Case& c :
         {Case{"", "no file given"}, Case{"--lang", "--lang: 1 required TEXT missing"},
          Case{"--lang de a.xml", "unknown language 'de'"},
          Case{"--export-dir", "--export-dir: 1 required TEXT missing"},
          Case{"--verbose a.xml", "The following argument was not expected: --verbose"},
          Case{"--jobs 0 a.xml", "--jobs: at least 1"},
          Case{"--check --export-dir out a.xml",
               "--check writes nothing and prints only findings: it takes neither --export-dir "
               "nor --quiet"}}) {
        const ProgramRun run = run_sort_command(dir, split(c.arguments));
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_EQ(run.err, std::string("veldrith-sort: ") + c.problem + "\n" + USAGE_LINE);
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CommandLine, HelpExplainsAndSucceeds) {
    const ProgramRun run = run_sort_command(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(USAGE_LINE, 0), 0u);
    EXPECT_NE(run.out.find("Exit status"), std::string::npos);
}

TEST_F(CommandLine, DoubleDashEndsOptions) {
    write_bytes(dir / "--lang", "<CMapData><entities/></CMapData>");
    const ProgramRun run = run_sort_command(dir, {"--lang", "en", "--", dir / "--lang"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, file_sorted_text(texts.at("en"), path_text(dir / "--lang"), 0,
                                        path_text(dir / "bin" / "export" / "--lang"), 0, 0) +
                           "\n" + summary("en", 1, 0, 0, 0));
}

// Names that no ANSI code page spells reach the program and its export whole (wide arguments
// on Windows), and the console gets UTF-8.
TEST_F(CommandLine, WideFileNamesPassThrough) {
    const std::filesystem::path name(u8"Carte \u00e9t\u00e9 \u65e5\u672c \u2713 \U0001F600.xml");
    write_bytes(dir / name, "<CMapData><entities/></CMapData>");
    const ProgramRun run = run_sort_command(dir, {dir / name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, file_sorted_text(texts.at("fr"), path_text(dir / name), 0,
                                        path_text(dir / "bin" / "export" / name), 0, 0) +
                           "\n" + summary("fr", 1, 0, 0, 0));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "bin" / "export" / name));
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
                           "\n1 files sorted, 0 failed, 0 skipped; 0 entities kept in place, 0 LOD "
                           "links updated.\n");
    EXPECT_EQ(files_in(chosen), std::vector<std::string>{"a.xml"});
    EXPECT_EQ(files_in(dir / "bin" / "export"), std::vector<std::string>{});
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
        EXPECT_EQ(run.status, expected.find(" 0 errors,") == std::string::npos ? 1 : 0) << family;
        EXPECT_EQ(run.err, "") << family;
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
    "1 maps checked: 2 errors, 0 notes.\n";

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
    "FILE:5:3: error: undefined entity\n0 maps checked: 1 errors, 0 notes.\n";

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
                  0, "1 maps checked: 0 errors, 0 notes.\n"},
             Case{"malformed", "<CMapData><entities></CMapData>", 1,
                  "FILE:1:23: error: mismatched tag\n0 maps checked: 1 errors, 0 notes.\n"},
             Case{"missing", nullptr, 1,
                  "FILE: error: The file or folder cannot be found.\n"
                  "0 maps checked: 1 errors, 0 notes.\n"},
             Case{"links",
                  "<CMapData>\n<entities>\n<Item>\n<parentIndex value=\"-2\"/>\n</Item>\n"
                  "<Item>\n<parentIndex value=\"5\"/>\n</Item>\n</entities>\n</CMapData>",
                  1,
                  "FILE:4:1: error: parentIndex -2 is negative: only -1 means no parent\n"
                  "FILE:7:1: error: parentIndex 5 names no entity: map \"links.ymap.xml\" has 2\n"
                  "1 maps checked: 2 errors, 0 notes.\n"},
             // No value names anything, yet -2 is still an error.
             Case{"negative_only",
                  "<CMapData>\n<entities>\n<Item>\n<parentIndex value=\"-2\"/>\n</Item>\n"
                  "</entities>\n</CMapData>",
                  1,
                  "FILE:4:1: error: parentIndex -2 is negative: only -1 means no parent\n"
                  "1 maps checked: 1 errors, 0 notes.\n"},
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

// A fault in one step of one file's work (here memory running out, by the test hook) fails that
// file with its reason; the other files are sorted or checked, and the exit status is 1.
TEST_F(CommandLine, AFaultInOneFilesStepFailsThatFileAlone) {
    const std::filesystem::path maps = dir / "maps";
    std::filesystem::create_directories(maps);
    for (const char* name : {"a", "b", "c"}) {
        write_bytes(maps / (std::string(name) + ".ymap.xml"),
                    "<CMapData><entities><Item><archetypeName>x</archetypeName></Item>"
                    "</entities></CMapData>");
    }
    const std::filesystem::path export_dir = dir / "bin" / "export" / "maps";
    const auto sorted = [&](const char* name) {
        return file_sorted_text(texts.at("en"), path_text(maps / name), 1,
                                path_text(export_dir / name), 0, 0) +
               "\n";
    };
    const std::string out_of_memory = std::make_error_code(std::errc::not_enough_memory).message();
    const std::string failed =
        path_text(maps / "b.ymap.xml") + ": Error\n" +
        file_error_box(texts.at("en"), "fs_out_of_memory", maps / "b.ymap.xml", out_of_memory) +
        "\n";
    SortOutcome memory_failure;
    memory_failure.status = SortStatus::failed;
    memory_failure.file_problem = FileProblem::out_of_memory;
    const std::string reason = failure_message(memory_failure, "en").text;
    struct Case {
        const char* step;
        bool check;
        std::string out;
        std::string err;
    };
    for (const Case& c : {
             Case{"read", false,
                  sorted("a.ymap.xml") + sorted("c.ymap.xml") + summary("en", 2, 1, 0, 0), failed},
             Case{"write", false,
                  sorted("a.ymap.xml") + sorted("c.ymap.xml") + summary("en", 2, 1, 0, 0), failed},
             Case{"check", true,
                  path_text(maps / "b.ymap.xml") +
                      ": error: " + reason.substr(0, reason.find('\n')) +
                      "\n2 maps checked: 1 errors, 0 notes.\n",
                  ""},
         }) {
        SCOPED_TRACE(c.step);
        std::filesystem::remove_all(dir / "bin" / "export");
        Arguments arguments{"--lang", "en", "--jobs", "2", maps};
        if (c.check) {
            arguments.insert(arguments.begin(), "--check");
        }
        const ProgramRun run = run_sort_command(
            dir, arguments, {"VELDRITH_TEST_FAULT=" + std::string(c.step) + ":b.ymap.xml"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        if (!c.check) {
            EXPECT_EQ(files_in(export_dir), (std::vector<std::string>{"a.ymap.xml", "c.ymap.xml"}));
        }
    }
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
