#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>

#include "console_output.h"
#include "counted_texts.h"
#include "diagnostics.h"
#include "export_file.h"
#include "map_check.h"
#include "map_set.h"
#include "printed_path.h"
#include "progress_line.h"
#include "sort_run.h"
#include "system_language.h"
#include "texts.h"

namespace veldrith {

namespace {

constexpr std::string_view PROGRAM = "veldrith-sort";

// The check's report: one line per finding, then the summary, then (on `err`) how to mend what it
// found; only the errors when `quiet`.
int print_check(const MapSet& set, const CheckReport& report, std::string_view language, bool quiet,
                std::ostream& out, std::ostream& err) {
    for (const CheckFinding& finding : report.findings) {
        if (quiet && finding.kind != FindingKind::error) {
            continue;
        }
        out << diagnostic_line(
                   language, printed_path(set.entries[finding.entry].input),
                   finding.kind == FindingKind::error ? Severity::error : Severity::note,
                   printed_text(finding.message), finding.place.line, finding.place.column)
            << '\n';
    }
    if (!quiet) {
        out << check_summary_text(language, report.maps, report.errors, report.notes) << '\n';
        if (report.errors > 0) {
            err << text_at(text_at(texts, language), "check_hint") << '\n';
        }
    }
    return report.errors == 0 ? 0 : 1;
}

// What earlier runs left half done, told as recovery_text tells it, with every path printed
// one line each.
void print_recovery(std::ostream& err, std::string_view language, const JournalRecovery& recovery,
                    const std::vector<std::filesystem::path>& left_aside) {
    for (const CompletedCommit& commit : recovery.completed) {
        err << counted_text(language, commit.forward ? "journal_forward" : "journal_back",
                            commit.maps)
            << '\n';
    }
    for (const std::string& stuck : recovery.stuck) {
        err << text_at(text_at(texts, language), "journal_stuck") << '\n';
        // The journal's lines are already made: each is kept one line, its escapes stopped.
        for (std::size_t at = 0; at < stuck.size();) {
            const std::size_t end = std::min(stuck.find('\n', at), stuck.size());
            err << printed_text(std::string_view(stuck).substr(at, end - at)) << '\n';
            at = end + 1;
        }
    }
    if (!left_aside.empty()) {
        err << counted_text(language, "kept_left_aside", left_aside.size()) << '\n';
        for (const std::filesystem::path& kept : left_aside) {
            err << printed_path(kept) << '\n';
        }
    }
}

int usage_error(std::ostream& err, std::string_view language, const std::string& problem) {
    err << labelled_text(language, PROGRAM, problem) << '\n'
        << text_at(text_at(texts, language), "cli_usage");
    return 2;
}

// The language the arguments ask for (the last --lang), looked for before they are parsed, so
// that a usage error is told in it too; the environment's when they ask for none the program
// knows.
std::string asked_language(const std::vector<std::string>& words) {
    std::string asked;
    for (std::size_t at = 0; at < words.size() && words[at] != "--"; ++at) {
        if (words[at] == "--lang" && at + 1 < words.size()) {
            asked = words[at + 1];
        } else if (words[at].starts_with("--lang=")) {
            asked = words[at].substr(7);
        }
    }
    const std::string code = language_code(asked);
    return !code.empty() ? code : environment_language();
}

// The argument that `text` was made from, looked for from `next` on: the path itself, so that a
// name that UTF-8 cannot spell (Windows allows lone halves of UTF-16 pairs) reaches the files.
std::filesystem::path original_path(const std::string& text,
                                    const std::vector<std::filesystem::path>& arguments,
                                    std::size_t& next) {
    for (std::size_t at = next; at < arguments.size(); ++at) {
        if (path_text(arguments[at]) == text) {
            next = at + 1;
            return arguments[at];
        }
    }
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A whole number of at least 1, or 0.
unsigned job_count(const std::string& text) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return static_cast<unsigned>(std::stoul(text));
}

int run(const std::vector<std::filesystem::path>& arguments, std::ostream& out, std::ostream& err,
        std::string& language, StopRequest* stop) {
    CLI::App app{std::string(PROGRAM), std::string(PROGRAM)};
    app.set_help_flag();  // the help below is printed by hand, with the usage line first
    app.allow_windows_style_options(false);  // "/path" is a file, not an option
    app.allow_extras();                      // unknown options are told in the run's language
    bool help = false;
    std::string asked;
    std::string export_dir;
    std::vector<std::string> files;
    std::string jobs_text;
    bool quiet = false;
    bool check = false;
    bool no_wait = false;
    bool version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--no-wait", no_wait);
    app.add_flag("--check", check);
    app.add_flag("-q,--quiet", quiet);
    // Given twice, an option takes its last value, as other tools do: a script may add its own
    // after the user's.
    for (CLI::Option* option :
         {app.add_option("--jobs", jobs_text), app.add_option("--lang", asked),
          app.add_option("--export-dir", export_dir)}) {
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    app.add_option("files", files);

    std::vector<std::string> words;
    for (const std::filesystem::path& argument : arguments) {
        words.push_back(path_text(argument));
    }
    language = asked_language(words);
    match_system_messages(language);
    const TextSet& text = text_at(texts, language);
    try {
        app.parse(std::vector<std::string>(words.rbegin(), words.rend()));  // last first
    } catch (const CLI::ArgumentMismatch& error) {
        // "--lang: 1 required TEXT missing": the option is what comes before the colon.
        const std::string what = error.what();
        return usage_error(
            err, language,
            filled_text(text, "cli_missing_value", {{"{option}", what.substr(0, what.find(':'))}}));
    } catch (const CLI::ParseError& error) {
        return usage_error(err, language, printed_text(error.what()));
    }
    for (const std::string& extra : app.remaining()) {
        if (extra != "--") {  // kept among the extras, though it was understood
            return usage_error(err, language,
                               filled_text(text, "cli_unexpected_argument",
                                           {{"{argument}", printed_text(extra)}}));
        }
    }
    if (help) {
        out << help_text(language, printed_path(default_export_dir()));
        return 0;
    }
    if (version) {
        out << PROGRAM << ' ' << VELDRITH_VERSION << '\n';
        return 0;
    }
    if (app.count("--lang") > 0 && language_code(asked).empty()) {
        return usage_error(
            err, language,
            filled_text(text, "cli_unknown_language", {{"{language}", printed_text(asked)}}));
    }
    if (files.empty()) {
        return usage_error(err, language, text_at(text, "cli_no_file"));
    }
    const unsigned jobs = app.count("--jobs") > 0 ? job_count(jobs_text) : default_jobs();
    if (jobs < 1) {
        return usage_error(err, language, text_at(text, "cli_jobs"));
    }
    if (check && !export_dir.empty()) {
        return usage_error(err, language, text_at(text, "cli_check_options"));
    }

    std::vector<std::filesystem::path> paths;
    std::size_t next = 0;
    for (const std::string& file : files) {
        paths.push_back(original_path(file, arguments, next));
    }
    next = 0;
    const std::filesystem::path export_root =
        export_dir.empty() ? default_export_dir() : original_path(export_dir, arguments, next);
    const MapSet set = gather_map_set(paths, export_root, stop != nullptr ? &stop->asked : nullptr);
    // Each folder given that held no map is named, with the way to export binary maps once.
    std::vector<std::string> advice;  // each kind's, told once after the run, in the order met
    for (const EmptyFolder& empty : set.empty_folders) {
        if (!quiet || set.entries.empty()) {
            err << diagnostic_line(language, printed_path(empty.folder), Severity::note,
                                   no_maps_note(language, empty.binary_maps))
                << '\n';
        }
        if (empty.binary_maps > 0 && advice.empty()) {
            SortOutcome binary;
            binary.status = SortStatus::not_xml;
            advice.push_back(failure_report(language, empty.folder, binary).advice);
        }
    }
    if (set.entries.empty()) {
        err << counted_text(language, "no_maps", set.other_files) << '\n';
        for (const std::string& told : advice) {
            err << '\n' << told << '\n';
        }
        return 1;
    }

    // A count of the files read on the terminal while a set runs; never in a pipe or a file,
    // nor when only failures are asked for.
    const bool show_progress = !quiet && stderr_is_terminal() && set.entries.size() > 1;
    ProgressLine counter(err, language, check ? "cli_checking" : "cli_sorting", show_progress);
    const auto clear_progress = [&] { counter.clear(); };
    // What is printed on `err` comes from the run's threads and, after a second Ctrl-C, from the
    // thread that takes the signals.
    std::mutex printing;
    std::size_t left = set.entries.size();  // files not read yet, as the counter last said
    const SetProgress progress = [&](std::size_t done, std::size_t total) {
        const std::lock_guard lock(printing);
        left = total - done;
        counter.show(done, total);
    };
    if (check) {
        const CheckReport checked = check_map_set(set, language, jobs, progress);
        clear_progress();
        return print_check(set, checked, language, quiet, out, err);
    }
    if (stop != nullptr) {
        stop->set_again([&] {
            const std::lock_guard lock(printing);
            clear_progress();
            err << counted_text(language, "cli_stopping", left) << std::endl;
        });
    }
    // Cleared on every way out, before what it uses goes, and (made before the lock below)
    // after that lock is let go.
    const std::unique_ptr<StopRequest, void (*)(StopRequest*)> clear_again(
        stop, [](StopRequest* request) {
            if (request != nullptr) {
                request->set_again(nullptr);
            }
        });
    const SetReport report = [&](const SetEntry& entry, const SortOutcome& outcome) {
        const std::lock_guard lock(printing);
        clear_progress();
        const std::string name = printed_path(entry.input);
        if (outcome.status == SortStatus::ok) {
            if (!quiet) {
                out << file_sorted_text(language, name, outcome.count,
                                        printed_path(outcome.output_path), outcome.held,
                                        outcome.relinked)
                    << std::endl;
            }
        } else if (outcome.status == SortStatus::same_file) {
            if (!quiet) {
                out << filled_text(
                           text, "file_same",
                           {{"{file}", name}, {"{earlier}", printed_path(outcome.related_path)}})
                    << std::endl;
            }
        } else {
            const FailureReport failure = failure_report(language, entry.input, outcome);
            err << failure.line << '\n';
            if (!failure.advice.empty() &&
                std::find(advice.begin(), advice.end(), failure.advice) == advice.end()) {
                advice.push_back(failure.advice);
            }
        }
    };
    FolderWait waiting;
    if (!no_wait) {
        waiting = [&](const std::filesystem::path& folder) {
            const std::lock_guard lock(printing);
            clear_progress();
            err << diagnostic_line(language, printed_path(folder), Severity::note,
                                   text_at(text, "folder_waiting"))
                << std::endl;
        };
    }
    const SetSummary summary = run_map_set(set, SortOptions{}, jobs, report, progress,
                                           stop != nullptr ? &stop->asked : nullptr, waiting);
    const std::lock_guard lock(printing);
    if (!summary.busy_folder.empty()) {
        err << diagnostic_line(language, printed_path(summary.busy_folder), Severity::error,
                               text_at(text, "folder_busy"))
            << '\n';
        return 1;
    }
    clear_progress();
    print_recovery(err, language, summary.recovered, summary.left_aside);
    for (const std::string& told : advice) {
        err << '\n' << told << '\n';
    }
    out << set_summary_text(language, summary.sorted, summary.failed, summary.skipped, summary.held,
                            summary.relinked)
        << '\n';
    if (stop != nullptr && stop->asked.load()) {
        err << counted_text(language, "cli_stopped", summary.cancelled) << '\n';
        return stop->status.load();
    }
    return summary.failed == 0 ? 0 : 1;
}

}  // namespace

void report_unexpected(std::ostream& err, std::string_view language, const char* what) {
    try {
        err << labelled_text(language, PROGRAM,
                             text_at(text_at(texts, language), "err_unexpected_msg"))
            << '\n';
        if (what != nullptr && *what != '\0') {
            err << printed_text(what) << '\n';
        }
    } catch (...) {  // nowhere left to say it: the exit status does
    }
}

int run_command_line(const std::vector<std::filesystem::path>& arguments, std::ostream& out,
                     std::ostream& err, StopRequest* stop) {
    std::string language = "en";
    try {
        return run(arguments, out, err, language, stop);
    } catch (const std::exception& error) {
        report_unexpected(err, language, error.what());
    } catch (...) {
        report_unexpected(err, language, nullptr);
    }
    return 1;
}

}  // namespace veldrith
