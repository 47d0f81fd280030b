#include "window_events.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QMouseEvent>
#include <QObject>

#include "background_run.h"
#include "platform_files.h"
#include "set_command.h"
#include "sort_command.h"
#include "window.h"

namespace veldrith {

namespace {

// A drop is always a copy. Held Shift proposes a move, and a source told that its files moved
// deletes them (Explorer does), possibly before the sort has read them: the action is set to
// copy whatever was proposed, and a drag that cannot be copied is refused.
bool accept_as_copy(QDropEvent& event) {
    if (!event.possibleActions().testFlag(Qt::CopyAction)) {
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

// One filter for the window and the result line; it keeps no state of its own.
class WindowEvents : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        bool handled = false;
        guarded([&] { handled = filter(object, event); });
        return handled;
    }

  private:
    static bool filter(QObject* object, QEvent* event) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // The files are looked at once, as the drag enters; each movement (which
                // Explorer waits for) only keeps the action a copy.
                auto* drag = static_cast<QDropEvent*>(event);
                if (object == root && !run_going() &&
                    (event->type() == QEvent::DragMove || !local_paths(drag->mimeData()).empty()) &&
                    accept_as_copy(*drag)) {
                    return true;
                }
                drag->ignore();  // the cursor shows that nothing can be dropped
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const std::vector<std::filesystem::path> paths =
                    object == root && !run_going() ? local_paths(drop->mimeData())
                                                   : std::vector<std::filesystem::path>{};
                if (paths.empty() || !accept_as_copy(*drop)) {
                    drop->ignore();
                    return true;
                }
                // The drop returns first: on Windows the source (Explorer) waits inside its
                // drag-and-drop call until it does, frozen under any message box of the sort.
                QMetaObject::invokeMethod(
                    root, [paths] { guarded([&paths] { sort_dropped_paths(paths); }); },
                    Qt::QueuedConnection);
                return true;
            }
            case QEvent::Close:
                if (object == root && !close_allowed()) {
                    event->ignore();
                    return true;
                }
                return false;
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

void sort_dropped_paths(const std::vector<std::filesystem::path>& paths) {
    // Asked of the file layer, which reads long Windows paths too.
    if (paths.size() == 1 && path_kind(paths[0]) == PathKind::file) {
        sort_chosen_file(paths[0]);
    } else {
        sort_chosen_set(paths);
    }
}

std::vector<std::filesystem::path> local_paths(const QMimeData* data) {
    std::vector<std::filesystem::path> paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        const QFileInfo found(url.toLocalFile());
        if (!url.isLocalFile() || !(found.isFile() || found.isDir())) {
            return {};
        }
        paths.push_back(to_path(url.toLocalFile()));
    }
    return paths;
}

void install_window_events() {
    auto* events = new WindowEvents(root);
    root->setAcceptDrops(true);
    root->installEventFilter(events);
    lbl_result->installEventFilter(events);
}

}  // namespace veldrith
