#include "window_events.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QMouseEvent>
#include <QObject>

#include "sort_command.h"
#include "window.h"

namespace veldrith {

namespace {

// One filter for the window and the result line; it keeps no state of its own.
class WindowEvents : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDropEvent*>(event);
                if (object == root && single_local_file(drag->mimeData())) {
                    drag->acceptProposedAction();
                } else {
                    drag->ignore();  // the cursor shows that nothing can be dropped
                }
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const auto file = single_local_file(drop->mimeData());
                if (object != root || !file) {
                    drop->ignore();
                    return true;
                }
                drop->acceptProposedAction();
                // The drop returns first: on Windows the source (Explorer) waits inside its
                // drag-and-drop call until it does, frozen under any message box of the sort.
                QMetaObject::invokeMethod(
                    root, [chosen = *file] { sort_chosen_file(chosen); }, Qt::QueuedConnection);
                return true;
            }
            case QEvent::MouseButtonRelease:
                if (object == lbl_result &&
                    static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    open_shown_export_folder();
                    return true;
                }
                return false;
            default:
                return false;
        }
    }
};

}  // namespace

std::optional<std::filesystem::path> single_local_file(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return std::nullopt;
    }
    const QUrl url = data->urls().front();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) {
        return std::nullopt;
    }
    return to_path(url.toLocalFile());
}

void install_window_events() {
    auto* events = new WindowEvents(root);
    root->setAcceptDrops(true);
    root->installEventFilter(events);
    lbl_result->installEventFilter(events);
}

}  // namespace veldrith
