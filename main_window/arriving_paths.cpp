#include "arriving_paths.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <utility>

#include "background_run.h"
#include "window.h"
#include "window_events.h"

namespace veldrith {

namespace {

std::vector<std::filesystem::path> waiting;
QPointer<QTimer> pause_timer;  // the window's: it goes with it

void bring_window_forward() {
    root->setWindowState((root->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    root->show();
    root->raise();
    root->activateWindow();
}

void start_waiting_set() {
    if (root == nullptr || !root->isVisible() || waiting.empty()) {  // closing
        waiting.clear();
        return;
    }
    // Busy: asked again a pause later, until the run and its boxes are over.
    if (run_going() || QApplication::activeModalWidget() != nullptr) {
        pause_timer->start();
        return;
    }
    const std::vector<std::filesystem::path> paths = std::move(waiting);
    waiting.clear();
    sort_dropped_paths(paths);
}

}  // namespace

void take_arriving_paths(const std::vector<std::filesystem::path>& paths, bool bring_forward) {
    if (root == nullptr) {
        return;
    }
    if (bring_forward) {
        bring_window_forward();
    }
    if (paths.empty()) {
        return;
    }
    for (const std::filesystem::path& path : paths) {
        // The same file opened twice is sorted once, as the one file it is.
        if (std::find(waiting.begin(), waiting.end(), path) == waiting.end()) {
            waiting.push_back(path);
        }
    }
    if (pause_timer == nullptr) {
        pause_timer = new QTimer(root);
        pause_timer->setSingleShot(true);
        pause_timer->setInterval(ARRIVAL_PAUSE);
        QObject::connect(pause_timer, &QTimer::timeout, [] { guarded(start_waiting_set); });
    }
    pause_timer->start();
}

bool post_arriving_paths(std::vector<std::filesystem::path> paths) {
    // Taken by the window, or withdrawn by this thread once it stops waiting: never both, so
    // that paths told taken are sorted, and paths sent back are not sorted here as well.
    enum { pending, taken, withdrawn };
    struct Handing {
        std::atomic<int> state{pending};
        std::promise<bool> answer;
    };
    const auto handing = std::make_shared<Handing>();
    std::future<bool> answer = handing->answer.get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handing, paths = std::move(paths)] {
            int expected = pending;
            // A window that was closed is going: what came for it goes back to its start.
            const bool take = root != nullptr && root->isVisible() &&
                              handing->state.compare_exchange_strong(expected, taken);
            if (take) {
                guarded([&paths] { take_arriving_paths(paths, true); });
            }
            handing->answer.set_value(take);
        },
        Qt::QueuedConnection);
    if (answer.wait_for(ARRIVAL_ANSWER) == std::future_status::ready) {
        return answer.get();
    }
    int expected = pending;
    return !handing->state.compare_exchange_strong(expected, withdrawn);
}

const std::vector<std::filesystem::path>& waiting_paths() {
    return waiting;
}

void forget_arriving_paths() {
    waiting.clear();
    delete pause_timer;
}

}  // namespace veldrith
