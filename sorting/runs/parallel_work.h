// Work on every core for the files of a set.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace veldrith {

// Runs `work(i)` for each i of `indices` on up to `jobs` threads, and `finished(i)` on this
// thread for each as it finishes, in whatever order they finish (a slow first one holds no count
// back). Nothing new starts once `cancel` is set; `finished` is called only for those that ran.
// What `work(i)` throws is caught on its thread and handed to `fault(i, exception)`, on this
// thread, in `finished`'s place. A thread that cannot be started means fewer threads; when none
// can, this thread does the work.
template <class Work, class Finished, class Fault>
void run_parallel(const std::vector<std::size_t>& indices, unsigned jobs,
                  const std::atomic<bool>* cancel, Work&& work, Finished&& finished,
                  Fault&& fault) {
    const std::size_t count = indices.size();
    if (count == 0) {
        return;
    }
    // Finished, not yet told: the index and what it threw, if anything.
    std::vector<std::pair<std::size_t, std::exception_ptr>> done;
    done.reserve(count);
    std::mutex mutex;
    std::condition_variable finished_one;
    std::size_t next = 0;           // the next one to start
    unsigned working = 0;           // threads still taking work
    std::atomic<bool> left{false};  // this thread left early: start nothing more

    const auto take = [&] {
        for (;;) {
            std::size_t at = 0;
            {
                const std::lock_guard lock(mutex);
                if (next == count || left.load() || (cancel != nullptr && cancel->load())) {
                    --working;
                    finished_one.notify_all();
                    return;
                }
                at = next++;
            }
            std::exception_ptr failure;
            try {
                work(indices[at]);
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            done.emplace_back(indices[at], std::move(failure));
            finished_one.notify_all();
        }
    };
    const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, count));
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        {
            const std::lock_guard lock(mutex);
            ++working;
        }
        try {
            workers.emplace_back(take);
        } catch (...) {  // no thread to be had (or no memory for one)
            const std::lock_guard lock(mutex);
            --working;
            break;
        }
    }
    if (workers.empty()) {
        working = 1;
        take();
    }
    // Declared after the workers, so that it stops them before they are joined when `finished`
    // or `fault` throws.
    struct LeaveEarly {
        std::atomic<bool>& left;
        ~LeaveEarly() { left = true; }
    } leave_early{left};
    // Both lists can hold every index: a worker never allocates outside its guard.
    std::vector<std::pair<std::size_t, std::exception_ptr>> telling;
    telling.reserve(count);
    for (;;) {
        {
            std::unique_lock lock(mutex);
            finished_one.wait(lock, [&] { return !done.empty() || working == 0; });
            if (done.empty()) {
                break;  // every thread has stopped and all is told
            }
            telling.swap(done);
        }
        for (auto& [index, failure] : telling) {
            if (failure) {
                fault(index, failure);
            } else {
                finished(index);
            }
        }
        telling.clear();
    }
}

// As above; the first exception that `work` throws is thrown again here once every other index
// has run and been finished.
template <class Work, class Finished>
void run_parallel(const std::vector<std::size_t>& indices, unsigned jobs,
                  const std::atomic<bool>* cancel, Work&& work, Finished&& finished) {
    std::exception_ptr first;
    run_parallel(indices, jobs, cancel, std::forward<Work>(work), std::forward<Finished>(finished),
                 [&](std::size_t, const std::exception_ptr& failure) {
                     if (!first) {
                         first = failure;
                     }
                 });
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace veldrith
