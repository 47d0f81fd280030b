/*
 * Takes one chosen file through screening, loading, ordering and export, and reports how the run
 * ended. Each stage runs only if the one before it succeeded. The foreseen failures come back as a
 * status, while a standard exception from any stage is caught around the whole run and becomes
 * `failed`. The outermost function turns that outcome into either a result or one message through
 * the presenter.
 */
#include "sort_run.h"

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "archetype_order.h"
#include "export_file.h"
#include "map_document.h"
#include "screening.h"
#include "texts.h"
#include "xml_reasons.h"

namespace veldrith {

namespace {

// The system's description of a failure, naming the path involved.
std::string describe(const std::exception& failure, const std::filesystem::path& file_path) {
    // The path comes from the exception itself, so a failure on the export side can name that path
    // instead of the input file.
    if (const auto* error = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
        return path_text(error->path1()) + ": " + error->code().message();
    }
    // This exception carries no path, so the input file is named in its place.
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return path_text(file_path) + ": " +
               std::make_error_code(std::errc::not_enough_memory).message();
    }
    return failure.what();
}

SortOutcome sort_file(const std::filesystem::path& file_path, const SortOptions& options) {
    SortOutcome outcome;
    // Looks at the leading characters alone, so a file without a marker is never parsed and counts
    // as not XML rather than as malformed.
    if (!has_xml_marker(read_leading_characters(file_path))) {
        outcome.status = SortStatus::not_xml;
        return outcome;
    }
    MapDocument document;
    document.line_break = options.line_break;
    const XmlReadResult read = load_map_document(file_path, options.chunk_size, document);
    if (read.status == XmlStatus::malformed) {
        outcome.status = SortStatus::malformed;
        outcome.description = read.message;
        outcome.entity = read.entity;
        outcome.line = read.line;
        outcome.column = read.column;
        return outcome;
    }
    if (!document.has_entities) {
        outcome.status = SortStatus::no_entities;
        return outcome;
    }
    const EntityOrder order = order_entities(document);
    const std::filesystem::path export_dir =
        options.export_dir.empty() ? default_export_dir() : options.export_dir;
    // The status is still `ok` from its default. If this call throws, the outcome is lost and
    // run_sort builds a new one, so no partial path or count gets out.
    outcome.output_path = write_export(document, order, file_path, export_dir);
    outcome.count = order.count_sorted;
    outcome.kept = order.count_kept;
    return outcome;
}

}  // namespace

SortOutcome run_sort(const std::filesystem::path& file_path, const SortOptions& options) {
    try {
        return sort_file(file_path, options);
    } catch (const std::exception& failure) {
        SortOutcome outcome;
        outcome.status = SortStatus::failed;
        outcome.description = describe(failure, file_path);
        return outcome;
    }
}

std::optional<SortResult> sort_xml_by_archetype(const std::filesystem::path& file_path,
                                                const Presenter& presenter,
                                                const SortOptions& options) {
    const TextSet& text = current_texts();
    const SortOutcome outcome = run_sort(file_path, options);
    switch (outcome.status) {
        case SortStatus::ok:
            return SortResult{outcome.output_path, outcome.count, outcome.kept};
        case SortStatus::not_xml:
            presenter.show_warning(text.at("err_binary_title"), text.at("err_binary_msg"));
            break;
        case SortStatus::malformed: {
            const XmlErrorPlace place{
                outcome.line, outcome.column,
                xml_reason(CURRENT_LANG, outcome.description, outcome.entity)};
            // Only show_xml_error may be left unset: the other two are called without a test, and
            // calling an empty std::function throws.
            if (presenter.show_xml_error) {
                presenter.show_xml_error(text.at("err_xml_title"), text.at("err_xml_msg"), place);
            } else {
                presenter.show_error(
                    text.at("err_xml_title"),
                    text.at("err_xml_msg") + "\n\n" +
                        xml_error_place(text, place.line, place.column, place.reason));
            }
            break;
        }
        case SortStatus::no_entities:
            presenter.show_error(text.at("err_struct_title"), text.at("err_struct_msg"));
            break;
        case SortStatus::failed:
            presenter.show_error(std::string(ERROR_TITLE), outcome.description);
            break;
    }
    // Every failure case breaks to here after showing its one message.
    return std::nullopt;
}

}  // namespace veldrith
