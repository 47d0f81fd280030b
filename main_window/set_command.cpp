#include "set_command.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "export_file.h"
#include "map_set.h"
#include "texts.h"
#include "window.h"

namespace veldrith {

namespace {

// The one set that may run, and what the window gathers of it as it goes.
struct RunningSet {
    MapSet set;
    std::string language;  // taken at its start, like a single run's
    std::atomic<bool> cancel = false;
    std::string failures;  // each failed file with its reason
    std::jthread runner;
};
std::unique_ptr<RunningSet> running;

void show_failures(const std::string& language, const std::string& failures) {
    const TextSet& text = texts.at(language);
    QDialog box(root);
    box.setObjectName("set_failures");
    box.setWindowTitle(to_qstring(text.at("set_failures_title")));
    auto* layout = new QVBoxLayout(&box);
    auto* list = new QPlainTextEdit(to_qstring(failures), &box);
    list->setReadOnly(true);
    list->setMinimumSize(480, 240);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
}

void finish(const SetSummary& summary) {
    const std::unique_ptr<RunningSet> done = std::move(running);  // joins its thread
    const std::string line =
        set_result_text(texts.at(done->language), summary.sorted, summary.failed, summary.cancelled,
                        summary.kept, summary.relinked);
    set_panel->hide();
    lbl_result->show();
    lbl_result->setToolTip(QString());
    lbl_result->unsetCursor();
    show_result(line,
                summary.failed == 0 && summary.cancelled == 0 ? SUCCESS_COLOUR : CANCELLED_COLOUR);
    btn_browse->setEnabled(true);
    btn_browse->setFocus();
    if (!done->failures.empty()) {
        show_failures(done->language, done->failures);
    }
}

}  // namespace

void sort_chosen_set(const std::vector<std::filesystem::path>& paths) {
    if (running) {
        return;
    }
    running = std::make_unique<RunningSet>();
    running->language = CURRENT_LANG;
    running->set = gather_map_set(paths, default_export_dir());
    btn_browse->setEnabled(false);
    lbl_result->hide();
    bar_progress->setRange(0, static_cast<int>(running->set.entries.size()));
    bar_progress->setValue(0);
    set_panel->show();
    btn_cancel->setEnabled(true);
    btn_cancel->setFocus();

    RunningSet& state = *running;
    try {
        state.runner = std::jthread([&state] {
            const SetReport report = [&](const SetEntry& entry, const SortOutcome& outcome) {
                if (outcome.status == SortStatus::ok) {
                    return;
                }
                QMetaObject::invokeMethod(
                    root,
                    [&state,
                     failure = path_text(std::filesystem::path(entry.input).make_preferred()) +
                               "\n" + failure_message(outcome, state.language).box_text() +
                               "\n\n"] { state.failures += failure; },
                    Qt::QueuedConnection);
            };
            const SetProgress progress = [](std::size_t done, std::size_t total) {
                QMetaObject::invokeMethod(
                    root,
                    [done, total] {
                        bar_progress->setRange(0, static_cast<int>(total));
                        bar_progress->setValue(static_cast<int>(done));
                    },
                    Qt::QueuedConnection);
            };
            SetSummary summary;
            try {
                summary = run_map_set(state.set, SortOptions{}, default_jobs(), report, progress,
                                      &state.cancel);
            } catch (const std::exception& failure) {
                // A fault outside every file's guard: the set ends as failed, the window stays.
                summary.failed = state.set.entries.size();
                QMetaObject::invokeMethod(
                    root,
                    [&state, text = std::string(failure.what()) + "\n\n"] {
                        state.failures += text;
                    },
                    Qt::QueuedConnection);
            }
            QMetaObject::invokeMethod(
                root, [summary] { finish(summary); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error& failure) {
        // No thread for the set: it ends as failed, and the window stays.
        state.failures = std::string(failure.what()) + "\n\n";
        SetSummary summary;
        summary.failed = state.set.entries.size();
        finish(summary);
    }
}

void cancel_set() {
    if (running) {
        running->cancel = true;
        btn_cancel->setEnabled(false);
    }
}

bool set_running() {
    return running != nullptr;
}

void finish_set_now() {
    if (running) {
        running->cancel = true;
        running.reset();  // joins the runner; what it posted goes with the window
    }
}

}  // namespace veldrith
