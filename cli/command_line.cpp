#include "command_line.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "console_output.h"
#include "export_file.h"
#include "map_check.h"
#include "map_set.h"
#include "sort_run.h"
#include "texts.h"

namespace veldrith {

namespace {

constexpr const char* USAGE =
    "usage: veldrith-sort [--lang fr|en] [--export-dir DIR] [--jobs N] [--quiet] PATH...\n"
    "       veldrith-sort --check [--lang fr|en] [--jobs N] PATH...\n";

constexpr const char* HELP =
    "Sorts the entity records (CMapData > entities > Item) of CodeWalker XML map exports by\n"
    "archetypeName, ignoring case, re-indents each document and writes it under its own name\n"
    "to the export folder, as the Veldrith window does. A LOD parent moves with the sort when\n"
    "the set holds exactly the children its numChildren declares, and their parentIndex\n"
    "values are rewritten to its new place; other entities that are pointed to by position\n"
    "keep their places. A child map's parent map is the one its <parent> names.\n"
    "\n"
    "A PATH is a file, taken as it is, or a folder: every file under it whose name ends in\n"
    ".ymap.xml, exported under the folder's name as they lie in it (links to folders are not\n"
    "followed). Files are sorted in parallel and reported in the order given.\n"
    "\n"
    "  --lang fr|en        language of the messages (default: fr)\n"
    "  --export-dir DIR    where the exports go (default: the export folder beside this\n"
    "                      program)\n"
    "  --jobs N            files sorted at once (default: one per core)\n"
    "  -q, --quiet         print only failures and the summary\n"
    "  --check             write nothing: report what keeps the set from sorting whole,\n"
    "                      each finding as 'FILE:LINE:COLUMN: error|note: message', then a\n"
    "                      summary; exit status 1 when there are errors\n"
    "  --help              show this text\n"
    "  --                  treat every later argument as a path\n"
    "\n"
    "Each sorted file prints a line, with its export's path, on standard output; each\n"
    "failure prints 'FILE: ' with its title and message on standard error, and an XML error\n"
    "adds 'FILE:LINE:COLUMN: reason'. A summary line ends the output. On a terminal, a count\n"
    "of the files read shows on standard error while a set runs; the lines come once every\n"
    "file of the set is read (a map read late may hold the children of one read early).\n"
    "Exit status: 0 when every file was sorted, 1 when any failed, 2 for a usage error.\n";

// The check's report: one line per finding, in the form compilers use, then the summary.
int print_check(const MapSet& set, const CheckReport& report, const TextSet& text,
                std::ostream& out) {
    for (const CheckFinding& finding : report.findings) {
        out << path_text(set.entries[finding.entry].input);
        if (finding.place.line > 0) {
            out << ':' << finding.place.line << ':' << finding.place.column;
        }
        out << ": " << text.at(finding.kind == FindingKind::error ? "check_error" : "check_note")
            << ": " << finding.message << '\n';
    }
    out << filled_text(text, "check_summary",
                       {{"{maps}", std::to_string(report.maps)},
                        {"{errors}", std::to_string(report.errors)},
                        {"{notes}", std::to_string(report.notes)}})
        << '\n';
    return report.errors == 0 ? 0 : 1;
}

int usage_error(std::ostream& err, const std::string& problem) {
    err << "veldrith-sort: " << problem << '\n' << USAGE;
    return 2;
}

std::filesystem::path path_from_text(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

int run_command_line(const std::vector<std::filesystem::path>& arguments, std::ostream& out,
                     std::ostream& err) {
    CLI::App app("veldrith-sort", "veldrith-sort");
    app.set_help_flag();  // the help below is printed by hand, with the usage line first
    app.allow_windows_style_options(false);  // "/path" is a file, not an option
    bool help = false;
    std::string language = "fr";
    std::string export_dir;
    std::vector<std::string> files;
    unsigned jobs = default_jobs();
    bool quiet = false;
    bool check = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--check", check);
    app.add_option("--jobs", jobs);
    app.add_flag("-q,--quiet", quiet);
    app.add_option("--lang", language);
    app.add_option("--export-dir", export_dir);
    app.add_option("files", files);

    std::vector<std::string> words;  // CLI11 takes them last first
    for (auto at = arguments.rbegin(); at != arguments.rend(); ++at) {
        words.push_back(path_text(*at));
    }
    try {
        app.parse(words);
    } catch (const CLI::ParseError& error) {
        return usage_error(err, error.what());
    }
    if (help) {
        out << USAGE << '\n' << HELP;
        return 0;
    }
    if (texts.find(language) == texts.end()) {
        return usage_error(err, "unknown language '" + language + "'");
    }
    if (files.empty()) {
        return usage_error(err, "no file given");
    }

    if (jobs < 1) {
        return usage_error(err, "--jobs: at least 1");
    }
    if (check && (!export_dir.empty() || quiet)) {
        return usage_error(err,
                           "--check writes nothing and prints only findings: it takes "
                           "neither --export-dir nor --quiet");
    }

    try {
        CURRENT_LANG = language;
        const TextSet& text = texts.at(language);
        std::vector<std::filesystem::path> paths;
        for (const std::string& file : files) {
            paths.push_back(path_from_text(file));
        }
        const std::filesystem::path export_root =
            export_dir.empty() ? default_export_dir() : path_from_text(export_dir);
        const MapSet set = gather_map_set(paths, export_root);
        if (check) {
            return print_check(set, check_map_set(set, language, jobs), text, out);
        }

        // A count of the files read on the terminal while a set runs; never in a pipe or a file.
        const bool show_progress = stderr_is_terminal() && set.entries.size() > 1;
        bool progress_shown = false;
        const auto clear_progress = [&] {
            if (progress_shown) {
                err << '\r' << std::string(24, ' ') << '\r';
                progress_shown = false;
            }
        };
        const SetProgress progress = [&](std::size_t done, std::size_t total) {
            if (show_progress) {
                err << '\r' << done << '/' << total << std::flush;
                progress_shown = true;
            }
        };
        const SetReport report = [&](const SetEntry& entry, const SortOutcome& outcome) {
            clear_progress();
            const std::string name = path_text(entry.input);
            if (outcome.status == SortStatus::ok) {
                if (!quiet) {
                    out << file_sorted_text(text, name, outcome.count,
                                            path_text(outcome.output_path), outcome.kept,
                                            outcome.relinked)
                        << std::endl;
                }
            } else {
                const FailureMessage message = failure_message(outcome, language);
                err << name << ": " << message.title << '\n' << message.text << '\n';
                if (!message.place.empty()) {
                    // The form compilers use, which editors and terminals turn into a link.
                    err << name << ':' << outcome.xml_error.line << ':' << outcome.xml_error.column
                        << ": " << message.reason << '\n';
                }
            }
        };
        const SetSummary summary = run_map_set(set, SortOptions{}, jobs, report, progress);
        clear_progress();
        out << set_summary_text(text, summary.sorted, summary.failed, summary.skipped, summary.kept,
                                summary.relinked)
            << '\n';
        return summary.failed == 0 ? 0 : 1;
    } catch (const std::exception& failure) {
        // A fault outside every file's guard ends the run as failed, never as an abort.
        err << "veldrith-sort: " << failure.what() << '\n';
        return 1;
    }
}

}  // namespace veldrith
