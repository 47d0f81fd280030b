#include "command_line.h"

#include <ostream>

#include "sort_run.h"
#include "texts.h"

namespace veldrith {

namespace {

constexpr const char* USAGE = "usage: veldrith-sort [--lang fr|en] FILE...\n";

constexpr const char* HELP =
    "Sorts the entity records (CMapData > entities > Item) of CodeWalker XML map exports by\n"
    "archetypeName, ignoring case, re-indents each document and writes it under its own name\n"
    "to the export folder beside this program, as the Veldrith window does.\n"
    "\n"
    "  --lang fr|en  language of the messages (default: fr)\n"
    "  --help        show this text\n"
    "  --            treat every later argument as a file\n"
    "\n"
    "Each success prints its message on standard output; each failure prints\n"
    "'FILE: ' with its title and message on standard error.\n"
    "Exit status: 0 when every file was sorted, 1 when any failed, 2 for a usage error.\n";

int usage_error(std::ostream& err, const std::string& problem) {
    err << "veldrith-sort: " << problem << '\n' << USAGE;
    return 2;
}

}  // namespace

int run_command_line(const std::vector<std::filesystem::path>& arguments, std::ostream& out,
                     std::ostream& err) {
    std::string language = "fr";
    std::vector<std::filesystem::path> files;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string argument = path_text(arguments[i]);
        if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
            files.push_back(arguments[i]);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help" || argument == "-h") {
            out << USAGE << '\n' << HELP;
            return 0;
        } else if (argument == "--lang") {
            if (i + 1 == arguments.size()) {
                return usage_error(err, "--lang needs a language");
            }
            language = path_text(arguments[++i]);
            if (texts.find(language) == texts.end()) {
                return usage_error(err, "unknown language '" + language + "'");
            }
        } else {
            return usage_error(err, "unknown option '" + argument + "'");
        }
    }
    if (files.empty()) {
        return usage_error(err, "no file given");
    }

    CURRENT_LANG = language;
    int status = 0;
    for (const std::filesystem::path& file : files) {
        const std::string name = path_text(file);
        const auto report = [&](const std::string& title, const std::string& text) {
            err << name << ": " << title << '\n' << text << '\n';
        };
        const auto report_xml = [&](const std::string& title, const std::string& text,
                                    const XmlErrorPlace& place) {
            report(title, text);
            // The form compilers use, which editors and terminals turn into a link.
            err << name << ':' << place.line << ':' << place.column << ": " << place.reason << '\n';
        };
        const auto result = sort_xml_by_archetype(file, Presenter{report, report, report_xml});
        if (result) {
            out << success_text(current_texts(), result->count, result->output_path, result->kept)
                << '\n';
        } else {
            status = 1;
        }
    }
    return status;
}

}  // namespace veldrith
