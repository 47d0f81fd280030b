#include "background_run.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <thread>
#include <utility>

#include "texts.h"
#include "window.h"

namespace veldrith {

namespace {

std::shared_ptr<BackgroundRun> running;
std::jthread runner;  // the running run's thread

void join_runner() {
    if (runner.joinable()) {
        runner.join();
    }
}

void show_panel() {
    btn_browse->setEnabled(false);
    lbl_result->hide();
    set_panel->show();
    btn_cancel->setEnabled(true);
    btn_cancel->setFocus();
}

void hide_panel() {
    set_panel->hide();
    lbl_result->show();
    btn_browse->setEnabled(true);
    btn_browse->setFocus();
}

}  // namespace

void start_run(std::function<void(const std::shared_ptr<BackgroundRun>&)> work) {
    if (running) {
        return;
    }
    running = std::make_shared<BackgroundRun>();
    running->language = CURRENT_LANG;
    show_panel();
    try {
        runner = std::jthread([state = running, work = std::move(work)] { work(state); });
    } catch (const std::exception& error) {  // no thread to be had: the window goes on
        const std::string language = running->language;
        running.reset();
        hide_panel();
        show_result(text_at(text_at(texts, language), "cancelled"), CANCELLED_COLOUR);
        show_unexpected(error.what());
    }
}

void post(std::function<void()> command) {
    QMetaObject::invokeMethod(
        root, [command = std::move(command)] { guarded(command); }, Qt::QueuedConnection);
}

bool end_run(const std::shared_ptr<BackgroundRun>& done) {
    if (running != done) {
        return false;  // the window stopped waiting for it (finish_run_now)
    }
    running.reset();
    join_runner();  // its last act was to post this
    hide_panel();
    return true;
}

void show_run_messages(const std::string& language, const std::string& messages) {
    const TextSet& text = text_at(texts, language);
    QDialog box(root);
    box.setObjectName("set_failures");
    box.setWindowTitle(to_qstring(text_at(text, "set_failures_title")));
    auto* layout = new QVBoxLayout(&box);
    auto* list = new QPlainTextEdit(to_qstring(messages), &box);
    list->setReadOnly(true);
    list->setMinimumSize(480, 240);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
}

void cancel_run() {
    if (running) {
        running->cancel = true;
        btn_cancel->setEnabled(false);
    }
}

bool run_going() {
    return running != nullptr;
}

bool close_allowed() {
    if (!running) {
        return true;
    }
    if (running->close_when_done) {
        return false;  // already stopping; the window closes when it has
    }
    const TextSet& text = current_texts();
    QMessageBox box(QMessageBox::Question, to_qstring(text_at(text, "close_running_title")),
                    to_qstring(text_at(text, "close_running_msg")), QMessageBox::NoButton, root);
    const QPushButton* stop =
        box.addButton(to_qstring(text_at(text, "close_stop")), QMessageBox::DestructiveRole);
    QPushButton* keep =
        box.addButton(to_qstring(text_at(text, "close_keep")), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    if (box.clickedButton() != stop) {
        return false;
    }
    if (!running) {
        return true;  // it ended while the question was open
    }
    running->close_when_done = true;  // as Cancel: whole LOD families or none of them
    cancel_run();
    return false;
}

void finish_run_now() {
    if (running) {
        running->cancel = true;
        running.reset();
        join_runner();  // what it posted goes with the window, or finds it gone
    }
}

}  // namespace veldrith
