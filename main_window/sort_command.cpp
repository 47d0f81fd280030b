#include "sort_command.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "background_run.h"
#include "recovery_text.h"
#include "set_command.h"
#include "sort_run.h"
#include "texts.h"
#include "window.h"

namespace veldrith {

namespace {

// The sort run's failures, as modal boxes owned by the window, with an OK button only.
Presenter message_boxes() {
    return Presenter{[](const std::string& title, const std::string& text) {
                         QMessageBox::warning(root, to_qstring(title), to_qstring(text));
                     },
                     [](const std::string& title, const std::string& text) {
                         QMessageBox::critical(root, to_qstring(title), to_qstring(text));
                     }};
}

}  // namespace

std::function<void(const QUrl&)> open_folder = [](const QUrl& folder) {
    QDesktopServices::openUrl(folder);
};

QString shown_export_folder;

void select_file() {
    const TextSet& text = current_texts();
    const QString filter =
        to_qstring(std::string(FILE_FILTER_LABEL) + " (" + std::string(FILE_FILTER_PATTERNS) + ")");
    const QStringList chosen = QFileDialog::getOpenFileNames(
        root, to_qstring(text_at(text, "btn_browse")), QString(), filter);
    if (chosen.size() == 1) {
        sort_chosen_file(to_path(chosen.front()));
    } else if (!chosen.isEmpty()) {
        std::vector<std::filesystem::path> files;
        for (const QString& file : chosen) {
            files.push_back(to_path(file));
        }
        sort_chosen_set(files);
    }
}

namespace {

// On the window's thread, once the file's run is over: its outcome in the result line, after the
// box of a failure.
void show_file_outcome(const std::shared_ptr<BackgroundRun>& done, const SortOutcome& outcome) {
    if (!end_run(done)) {
        return;
    }
    if (done->close_when_done) {
        root->close();
        return;
    }
    const std::string& language = done->language;  // the run's, as its boxes have it
    if (outcome.status == SortStatus::ok) {
        show_result(success_text(language, outcome.count, display_path(outcome.output_path),
                                 outcome.held, outcome.relinked),
                    SUCCESS_COLOUR);
        // The line names the export in short; its tooltip has the whole path, and a click
        // opens the folder.
        lbl_result->setToolTip(
            QDir::toNativeSeparators(to_qstring(path_text(outcome.output_path))));
        lbl_result->setCursor(Qt::PointingHandCursor);
        shown_export_folder = to_qstring(path_text(outcome.output_path.parent_path()));
    } else {
        present_failure(outcome, language, message_boxes());
        show_result(text_at(text_at(texts, language), "cancelled"), CANCELLED_COLOUR);
        lbl_result->setToolTip(QString());
        lbl_result->unsetCursor();
        shown_export_folder.clear();
    }
    // What the run completed or found of an earlier one, in the box a set shows it in.
    const std::string recovered = recovery_text(language, outcome.recovered);
    if (!recovered.empty()) {
        show_run_messages(language, recovered);
    }
}

}  // namespace

void sort_chosen_file(const std::filesystem::path& file) {
    if (run_going()) {
        return;
    }
    start_run([file](const std::shared_ptr<BackgroundRun>& state) {
        SortOptions options;
        options.cancel = &state->cancel;
        // As for a set: the bar says so while another run holds the folder; Cancel stops it.
        options.waiting = [](const std::filesystem::path&) {
            post([] {
                bar_progress->setFormat(to_qstring(text_at(current_texts(), "folder_waiting")));
            });
        };
        SortOutcome outcome;
        try {
            outcome = run_sort(file, options);
        } catch (...) {
            outcome = failed_outcome(std::current_exception(), file);
        }
        post([state, outcome] { show_file_outcome(state, outcome); });
    });
    if (run_going()) {
        // No count to show: the bar only says that the file is being sorted.
        bar_progress->setRange(0, 0);
        bar_progress->setFormat(QString());
    }
}

void open_shown_export_folder() {
    if (!shown_export_folder.isEmpty()) {
        open_folder(QUrl::fromLocalFile(shown_export_folder));
    }
}

}  // namespace veldrith
