#include "sort_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "archetype_order.h"
#include "export_file.h"
#include "export_ledger.h"
#include "folder_lock.h"
#include "map_document.h"
#include "map_reading.h"
#include "screening.h"
#include "texts.h"
#include "xml_reasons.h"

namespace veldrith {

namespace {

// A failure as the user is told of it: what went wrong, naming the path involved, in the
// system's words; an inconsistency of the program's own is an internal error.
void describe(const std::exception& failure, const std::filesystem::path& file_path,
              SortOutcome& outcome) {
    if (const auto* file = dynamic_cast<const FileFailure*>(&failure)) {
        outcome.file_problem = file->error().problem;
        outcome.failure = file->what();
    } else if (const auto* error =
                   dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
        outcome.failure = path_text(error->path1()) + ": " + error->code().message();
    } else if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        outcome.file_problem = FileProblem::out_of_memory;
        outcome.failure = path_text(file_path) + ": " +
                          std::make_error_code(std::errc::not_enough_memory).message();
    } else if (dynamic_cast<const std::logic_error*>(&failure) != nullptr) {
        outcome.status = SortStatus::internal_error;
        outcome.failure = path_text(file_path) + ": " + failure.what();
    } else {
        outcome.failure = failure.what();
    }
}

// The text key of what the user is told to do about a file problem.
std::string_view problem_key(FileProblem problem) {
    switch (problem) {
        case FileProblem::access_denied:
            return "fs_access_denied_plain";
        case FileProblem::access_denied_in_programs:
            return "fs_access_denied";
        case FileProblem::in_use:
            return "fs_in_use";
        case FileProblem::disk_full:
            return "fs_disk_full";
        case FileProblem::not_found:
            return "fs_not_found";
        case FileProblem::name_too_long:
            return "fs_name_too_long";
        case FileProblem::read_only:
            return "fs_read_only";
        case FileProblem::folder_in_the_way:
            return "fs_folder_in_the_way";
        case FileProblem::file_in_the_way:
            return "fs_file_in_the_way";
        case FileProblem::out_of_memory:
            return "fs_out_of_memory";
        case FileProblem::folder_busy:
            return "fs_folder_busy";
        case FileProblem::not_regular:
            return "fs_not_regular";
        case FileProblem::reserved_name:
            return "fs_reserved_name";
        case FileProblem::other:
            break;
    }
    return "fs_other";
}

// Where the options put the exports.
std::filesystem::path export_dir_of(const SortOptions& options) {
    return options.export_dir.empty() ? default_export_dir() : options.export_dir;
}

// The commits that dead runs left half done in the export folder, completed before a file is
// written there, as a set does; what those that could not be completed name is spared by the
// ledger's clean-up of scratch files.
JournalRecovery recover_before_writing(const std::filesystem::path& export_dir,
                                       ExportLedger& ledger) {
    if (path_kind(export_dir) != PathKind::folder) {
        return {};
    }
    JournalRecovery recovered = complete_dead_journals(export_dir);
    ledger.spare(recovered.spared);
    return recovered;
}

}  // namespace

SortOutcome failed_outcome(const std::exception& failure, const std::filesystem::path& file_path) {
    SortOutcome outcome;
    outcome.status = SortStatus::failed;
    describe(failure, file_path, outcome);
    return outcome;
}

SortOutcome failed_outcome(const std::exception_ptr& failure,
                           const std::filesystem::path& file_path) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& thrown) {
        return failed_outcome(thrown, file_path);
    } catch (...) {
        SortOutcome outcome;
        outcome.status = SortStatus::failed;
        outcome.failure = path_text(file_path) + ": unknown failure";
        return outcome;
    }
}

SortOutcome load_map(const std::filesystem::path& file_path, const SortOptions& options,
                     LoadedMap& loaded) {
    return guard_file_step("read", file_path, [&] {
        SortOutcome outcome;
        loaded.as_read = file_stamp(file_path);
        // Opened once for both: a file that can be read only once (a pipe) or that is replaced
        // meanwhile is judged by the bytes that are sorted.
        File file = open_for_reading(file_path);
        if (!has_xml_marker(read_leading_characters(file, file_path))) {
            outcome.status = SortStatus::not_xml;
            return outcome;
        }
        read_from(file, 0, file_path);
        MapDocument& document = loaded.document;
        const XmlReadResult read =
            load_map_document(std::move(file), file_path, options.reading, document);
        if (read.status == XmlStatus::malformed) {
            outcome.status = SortStatus::malformed;
            outcome.xml_error = read.error;
            return outcome;
        }
        if (!document.has_entities) {
            outcome.status = SortStatus::no_entities;
            return outcome;
        }
        loaded.ranks = item_ranks(document);
        loaded.links = map_links(document, loaded.ranks);
        return outcome;
    });
}

SortOutcome stage_map(const LoadedMap& loaded, const MapPlan& plan,
                      const std::filesystem::path& file_path, const SortOptions& options,
                      StagedExport& staged) {
    return guard_file_step("write", file_path, [&] {
        if (!loaded.document.laid_out) {
            throw std::logic_error("a map read for its links only cannot be written");
        }
        const EntityOrder order = order_entities(loaded.document, loaded.ranks, plan.held);
        staged = stage_export(loaded.document, order, plan.relink, file_path,
                              export_dir_of(options), options.ledger);
        if (staged.durable && loaded.as_read &&
            file_identity(staged.target) == loaded.as_read->identity) {
            staged.replaces_as_read = loaded.as_read;
        }
        SortOutcome outcome;
        outcome.output_path = staged.target;
        outcome.count = order.count_sorted;
        outcome.held = order.count_held;
        outcome.relinked = static_cast<std::size_t>(
            std::count_if(plan.relink.begin(), plan.relink.end(),
                          [](std::uint32_t value) { return value != NO_INDEX; }));
        return outcome;
    });
}

SortOutcome outcome_naming(SortStatus status, const std::filesystem::path& path) {
    SortOutcome outcome;
    outcome.status = status;
    outcome.related_path = path;
    return outcome;
}

SortOutcome place_staged(StagedExport& staged, const SortOutcome& outcome,
                         const std::filesystem::path& file_path, ExportLedger* ledger) {
    std::vector<StagedExport> one;
    one.push_back(std::move(staged));
    const SortOutcome placed = guard_file_step("commit", file_path, [&] {
        const CommitResult committed = commit_exports(one, ledger, {});
        switch (committed.status) {
            case CommitStatus::placed:
                return outcome;
            case CommitStatus::failed:
                return failed_outcome(committed.failure, file_path);
            case CommitStatus::changed:
                return outcome_naming(SortStatus::changed, file_path);
            case CommitStatus::refused:
                break;
        }
        // Another file of the run wrote this export, under a name the file system takes for
        // the same one.
        return outcome_naming(SortStatus::duplicate_export, one.front().target);
    });
    discard_export(one.front());  // left by a step that failed before its commit
    return placed;
}

SortOutcome write_map(const LoadedMap& loaded, const MapPlan& plan,
                      const std::filesystem::path& file_path, const SortOptions& options) {
    StagedExport staged;
    const SortOutcome outcome = stage_map(loaded, plan, file_path, options, staged);
    if (outcome.status != SortStatus::ok) {
        return outcome;
    }
    return place_staged(staged, outcome, file_path, options.ledger);
}

SortOutcome run_sort(const std::filesystem::path& given, const SortOptions& options) {
    // Resolved once, as the system resolves the name, for its reading and its export's name.
    const std::filesystem::path file_path = resolved_path(given);
    const auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(); };
    LoadedMap loaded;
    SortOptions reading_options = options;
    reading_options.reading.cancel = options.cancel;
    const SortOutcome outcome = load_map(file_path, reading_options, loaded);
    if (cancelled()) {
        return outcome_naming(SortStatus::cancelled, file_path);
    }
    if (outcome.status != SortStatus::ok) {
        return outcome;
    }
    return guard_file_step("plan", file_path, [&] {
        // One run per folder at a time: a file sorted alone stays out of a folder that another
        // run is writing into, whose waiting exports it would take for a dead run's.
        const std::filesystem::path export_dir = export_dir_of(options);
        FolderLock lock;
        bool busy = false;
        if (path_kind(export_dir) == PathKind::folder) {
            try {
                bool told = false;
                while (!(lock = try_lock_folder(export_dir)).held() && options.waiting &&
                       !cancelled()) {
                    if (!told) {
                        options.waiting(export_dir);
                        told = true;
                    }
                    // The holder may be a slow run on a slow drive: soon enough.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                busy = !lock.held();
            } catch (const FileFailure&) {
                // A folder that cannot be locked (NFS): the write itself will say what stops it.
            }
        }
        if (busy && cancelled()) {
            return outcome_naming(SortStatus::cancelled, file_path);
        }
        if (busy) {
            throw FileFailure(FileError{FileProblem::folder_busy, export_dir,
                                        "another Veldrith run is sorting this folder"});
        }
        ExportLedger ledger(file_identities({file_path}));
        JournalRecovery recovered = recover_before_writing(export_dir, ledger);
        SortOptions run_options = options;
        if (run_options.ledger == nullptr) {
            run_options.ledger = &ledger;
        }
        const std::filesystem::path journal =
            holding_journal(recovered, {file_path, export_dir / file_path.filename()});
        if (!journal.empty()) {
            SortOutcome held = outcome_naming(SortStatus::held_by_journal, journal);
            held.recovered = std::move(recovered);
            return held;
        }
        StagedExport staged;
        SortOutcome written = stage_map(loaded, plan_families({&loaded.links}).front(), file_path,
                                        run_options, staged);
        if (written.status == SortStatus::ok && cancelled()) {
            discard_export(staged);
            written = outcome_naming(SortStatus::cancelled, file_path);
        } else if (written.status == SortStatus::ok) {
            written = place_staged(staged, written, file_path, run_options.ledger);
        }
        written.recovered = std::move(recovered);
        return written;
    });
}

FailureMessage failure_message(const SortOutcome& outcome, const std::string& language) {
    const TextSet& text = text_at(texts, language);
    FailureMessage message;
    const auto keyed = [&](const std::string& key) {
        message.title = text_at(text, key + "_title");
        message.text = text_at(text, key + "_msg");
    };
    // What the user can do, then the path concerned (and the system's words).
    const auto described = [&](std::string_view key, const std::string& concerned) {
        message.title = ERROR_TITLE;
        message.text = text_at(text, key) + "\n\n" + concerned;
    };
    const std::string related = path_text(outcome.related_path);
    switch (outcome.status) {
        case SortStatus::ok:
        case SortStatus::cancelled:
            break;
        case SortStatus::not_xml:
            message.warning = true;
            keyed("err_binary");
            break;
        case SortStatus::malformed: {
            const XmlError& error = outcome.xml_error;
            keyed("err_xml");
            message.reason = xml_reason(language, error.message, error.entity);
            message.place = xml_error_place(text, error.line, error.column, message.reason);
            break;
        }
        case SortStatus::no_entities:
            keyed("err_struct");
            break;
        case SortStatus::duplicate_export:
            described("err_duplicate_msg", related);
            break;
        case SortStatus::changed:
            described("err_changed_msg", related);
            break;
        case SortStatus::same_file:
            described("err_same_file_msg", related);
            break;
        case SortStatus::family_failed:
            described("err_family_msg", related);
            break;
        case SortStatus::split_family:
            described("err_split_msg", related);
            break;
        case SortStatus::held_by_journal:
            described("err_held_msg", related);
            break;
        case SortStatus::failed:
            described(problem_key(outcome.file_problem), outcome.failure);
            break;
        case SortStatus::internal_error:
            described("err_internal_msg", outcome.failure);
            break;
    }
    return message;
}

std::optional<SortResult> sort_xml_by_archetype(const std::filesystem::path& file_path,
                                                const Presenter& presenter,
                                                const SortOptions& options) {
    const std::string language = CURRENT_LANG;  // one language for the whole run
    const SortOutcome outcome = run_sort(file_path, options);
    if (outcome.status == SortStatus::ok) {
        return SortResult{outcome.output_path, outcome.count, outcome.held, outcome.relinked};
    }
    present_failure(outcome, language, presenter);
    return std::nullopt;
}

void present_failure(const SortOutcome& outcome, const std::string& language,
                     const Presenter& presenter) {
    if (outcome.status == SortStatus::ok || outcome.status == SortStatus::cancelled) {
        return;
    }
    const FailureMessage message = failure_message(outcome, language);
    if (message.warning) {
        presenter.show_warning(message.title, message.text);
    } else {
        presenter.show_error(message.title, message.box_text());
    }
}

}  // namespace veldrith
