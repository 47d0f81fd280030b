// Work on every core for the files of a set.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace veldrith {

// Runs `work(i)` for each i of `indices` on up to `jobs` threads, and `finished(i)` on this
// thread for each as it finishes, in whatever order they finish (a slow first one holds no
// count back). Nothing new starts once `cancel` is set; `finished` is called only for those that
// ran.
template <class Work, class Finished>
void run_parallel(const std::vector<std::size_t>& indices, unsigned jobs,
                  const std::atomic<bool>* cancel, Work&& work, Finished&& finished) {
    const std::size_t count = indices.size();
    if (count == 0) {
        return;
    }
    std::vector<std::size_t> done;  // finished, not yet told
    done.reserve(count);
    std::mutex mutex;
    std::condition_variable finished_one;
    std::size_t next = 0;  // the next one to start
    unsigned working = 0;  // threads still taking work

    const auto take = [&] {
        for (;;) {
            std::size_t at = 0;
            {
                const std::lock_guard lock(mutex);
                if (next == count || (cancel != nullptr && cancel->load())) {
                    --working;
                    finished_one.notify_all();
                    return;
                }
                at = next++;
            }
            work(indices[at]);
            const std::lock_guard lock(mutex);
            done.push_back(indices[at]);
            finished_one.notify_all();
        }
    };
    const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, count));
    working = threads;
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back(take);
    }
    std::vector<std::size_t> telling;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            finished_one.wait(lock, [&] { return !done.empty() || working == 0; });
            if (done.empty()) {
                break;  // every thread has stopped and all is told
            }
            telling.swap(done);
        }
        for (const std::size_t index : telling) {
            finished(index);
        }
        telling.clear();
    }
}

}  // namespace veldrith
