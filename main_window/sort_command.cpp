#include "sort_command.h"

#include <QFileDialog>
#include <QMessageBox>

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
                     },
                     {}};
}

}  // namespace

void select_file() {
    const TextSet& text = current_texts();
    const QString filter =
        to_qstring(std::string(FILE_FILTER_LABEL) + " (" + std::string(FILE_FILTER_PATTERNS) + ")");
    const QString chosen =
        QFileDialog::getOpenFileName(root, to_qstring(text.at("btn_browse")), QString(), filter);
    if (chosen.isEmpty()) {
        return;
    }
    const auto result = sort_xml_by_archetype(to_path(chosen), message_boxes());
    if (result) {
        show_result(success_text(text, result->count, result->output_path, result->kept),
                    SUCCESS_COLOUR);
    } else {
        show_result(text.at("cancelled"), CANCELLED_COLOUR);
    }
}

}  // namespace veldrith
