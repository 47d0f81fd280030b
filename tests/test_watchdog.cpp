#include "test_watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace veldrith::test {

namespace {

using Clock = std::chrono::steady_clock;

// What runs now and since when; shared with the watching thread, which outlives main.
struct Watched {
    std::mutex mutex;
    std::condition_variable changed;
    std::string what = "the set-up of the tests";
    Clock::time_point since = Clock::now();
};

class Watcher : public ::testing::EmptyTestEventListener {
  public:
    explicit Watcher(Watched& watched) : watched_(watched) {}

    void OnTestStart(const ::testing::TestInfo& test) override {
        now_running(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        now_running(std::string("what follows ") + test.test_suite_name() + "." + test.name());
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        now_running("the end of the program, after its tests");
    }

  private:
    void now_running(std::string what) {
        {
            const std::lock_guard lock(watched_.mutex);
            watched_.what = std::move(what);
            watched_.since = Clock::now();
        }
        watched_.changed.notify_all();
    }
    Watched& watched_;
};

}  // namespace

void watch_for_hung_tests(std::chrono::seconds limit) {
    // Never freed: the thread watches until the process is gone, static destructors included.
    auto* watched = new Watched;
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watcher(*watched));
    std::thread([watched, limit] {
        std::unique_lock lock(watched->mutex);
        for (;;) {
            const Clock::time_point since = watched->since;
            if (!watched->changed.wait_until(lock, since + limit,
                                             [&] { return watched->since != since; })) {
                std::fprintf(stderr, "\n%s has not ended after %lld s: the tests stop here\n",
                             watched->what.c_str(), static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }).detach();
}

}  // namespace veldrith::test
