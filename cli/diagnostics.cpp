#include "diagnostics.h"

#include "printed_path.h"
#include "texts.h"

namespace veldrith {

namespace {

// The system's words after the path they name ("PATH: reason"), made one line: the path
// printed, and joined as the language joins a label and its text.
std::string system_words(std::string_view language, const std::string& failure,
                         const std::filesystem::path& input) {
    const std::string own = path_text(input) + ": ";
    if (failure.starts_with(own)) {
        return printed_text(std::string_view(failure).substr(own.size()));
    }
    // A reason seldom holds ": "; a path may.
    const std::size_t colon = failure.rfind(": ");
    if (colon == std::string::npos) {
        return printed_text(failure);
    }
    return labelled_text(language, printed_path(std::string_view(failure).substr(0, colon)),
                         printed_text(std::string_view(failure).substr(colon + 2)));
}

}  // namespace

std::string diagnostic_line(std::string_view language, std::string_view file, Severity severity,
                            std::string_view message, unsigned long line, unsigned long column) {
    const std::string said =
        labelled_text(language,
                      text_at(text_at(texts, language),
                              severity == Severity::error ? "check_error" : "check_note"),
                      message);
    if (line > 0) {
        // The place exactly as compilers write it, whatever the language.
        return std::string(file) + ':' + std::to_string(line) + ':' + std::to_string(column) +
               ": " + said;
    }
    return labelled_text(language, file, said);
}

FailureReport failure_report(std::string_view language, const std::filesystem::path& input,
                             const SortOutcome& outcome) {
    const FailureMessage message = failure_message(outcome, std::string(language));
    const std::string file = printed_path(input);
    FailureReport report;
    // What the box names after its advice: the system's words, or the other file concerned.
    std::string concerned;
    std::string detail;
    switch (outcome.status) {
        case SortStatus::failed:
        case SortStatus::internal_error:
            concerned = outcome.failure;
            detail = system_words(language, outcome.failure, input);
            break;
        case SortStatus::duplicate_export:
        case SortStatus::changed:
        case SortStatus::same_file:
        case SortStatus::family_failed:
        case SortStatus::split_family:
            concerned = path_text(outcome.related_path);
            if (outcome.related_path != input) {
                detail = printed_path(outcome.related_path);
            }
            break;
        default:
            break;
    }
    std::string advice = message.text;
    if (!concerned.empty() && advice.ends_with("\n\n" + concerned)) {
        advice.resize(advice.size() - concerned.size() - 2);
    }
    const std::size_t line_end = advice.find('\n');
    std::string headline = advice.substr(0, line_end);
    if (line_end != std::string::npos) {
        report.advice = advice;
    }
    if (outcome.status == SortStatus::malformed) {
        report.line = diagnostic_line(language, file, Severity::error, printed_text(message.reason),
                                      outcome.xml_error.line, outcome.xml_error.column);
        return report;
    }
    if (!detail.empty()) {
        if (headline.ends_with('.')) {
            headline.pop_back();
        }
        headline = labelled_text(language, headline, detail);
    }
    report.line = diagnostic_line(language, file, Severity::error, headline);
    return report;
}

}  // namespace veldrith
