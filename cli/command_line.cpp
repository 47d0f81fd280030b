#include "command_line.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "sort_run.h"
#include "texts.h"

namespace veldrith {

namespace {

constexpr const char* USAGE = "usage: veldrith-sort [--lang fr|en] [--export-dir DIR] FILE...\n";

constexpr const char* HELP =
    "Sorts the entity records (CMapData > entities > Item) of CodeWalker XML map exports by\n"
    "archetypeName, ignoring case, re-indents each document and writes it under its own name\n"
    "to the export folder, as the Veldrith window does. Entities that others point to by\n"
    "position (LOD parents) keep their places.\n"
    "\n"
    "  --lang fr|en        language of the messages (default: fr)\n"
    "  --export-dir DIR    where the exports go (default: the export folder beside this\n"
    "                      program)\n"
    "  --help              show this text\n"
    "  --                  treat every later argument as a file\n"
    "\n"
    "Each success prints its message, with the export's full path, on standard output;\n"
    "each failure prints 'FILE: ' with its title and message on standard error, and an\n"
    "XML error adds 'FILE:LINE:COLUMN: reason'.\n"
    "Exit status: 0 when every file was sorted, 1 when any failed, 2 for a usage error.\n";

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
    app.add_flag("-h,--help", help);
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

    CURRENT_LANG = language;
    SortOptions options;
    options.export_dir = path_from_text(export_dir);
    int status = 0;
    for (const std::string& name : files) {
        const auto report = [&](const std::string& title, const std::string& text) {
            err << name << ": " << title << '\n' << text << '\n';
        };
        const auto report_xml = [&](const std::string& title, const std::string& text,
                                    const XmlError& error, const std::string& reason) {
            report(title, text);
            // The form compilers use, which editors and terminals turn into a link.
            err << name << ':' << error.line << ':' << error.column << ": " << reason << '\n';
        };
        const auto result = sort_xml_by_archetype(path_from_text(name),
                                                  Presenter{report, report, report_xml}, options);
        if (result) {
            out << success_text(current_texts(), result->count, path_text(result->output_path),
                                result->kept)
                << '\n';
        } else {
            status = 1;
        }
    }
    return status;
}

}  // namespace veldrith
