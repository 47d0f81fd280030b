// Work spread over threads: every index finished once, as it finishes, faults handed back in
// their place, and threads that cannot be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel_work.h"

#ifdef __GLIBC__
#include <pthread.h>
#endif

namespace veldrith::test {
namespace {

std::vector<std::size_t> first_indices(std::size_t count) {
    std::vector<std::size_t> indices(count);
    for (std::size_t i = 0; i < count; ++i) {
        indices[i] = i;
    }
    return indices;
}

// What the calling thread was handed, by index: "3" finished, "!7 seven" a fault.
std::vector<std::string> handed(unsigned jobs) {
    std::vector<std::string> seen(20);
    run_parallel(
        first_indices(20), jobs, nullptr,
        [](std::size_t i) {
            if (i == 7) {
                throw std::runtime_error("seven");
            }
            if (i == 12) {
                throw std::bad_alloc();
            }
        },
        [&](std::size_t i) { seen.at(i) += std::to_string(i); },
        [&](std::size_t i, const std::exception_ptr& failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& thrown) {
                seen.at(i) += "!" + std::to_string(i) + " " + thrown.what();
            }
        });
    return seen;
}

TEST(ParallelWork, WhatWorkThrowsIsHandedBackInItsPlace) {
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 20; ++i) {
        expected.push_back(i == 7    ? "!7 seven"
                           : i == 12 ? "!12 " + std::string(std::bad_alloc().what())
                                     : std::to_string(i));
    }
    for (const unsigned jobs : {1u, 2u, 8u, 64u}) {
        EXPECT_EQ(handed(jobs), expected) << jobs << " threads";
    }
}

// Without a handler, the first fault is thrown to the caller once every other index has run and
// been finished: never to std::terminate.
TEST(ParallelWork, WithoutAHandlerTheFirstFaultReachesTheCallerAfterTheRest) {
    std::vector<std::size_t> finished;
    try {
        run_parallel(
            first_indices(10), 3, nullptr,
            [](std::size_t i) {
                if (i == 2 || i == 5) {
                    throw std::runtime_error("fault " + std::to_string(i));
                }
            },
            [&](std::size_t i) { finished.push_back(i); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& failure) {
        // The first told, whichever of the two finished first.
        EXPECT_TRUE(std::string(failure.what()) == "fault 2" ||
                    std::string(failure.what()) == "fault 5")
            << failure.what();
    }
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(finished, (std::vector<std::size_t>{0, 1, 3, 4, 6, 7, 8, 9}));
}

// A slow first index holds back no other: the others are told as they finish (a progress count
// moves while the first is still at work).
TEST(ParallelWork, EachIsToldAsItFinishes) {
    std::mutex mutex;
    std::condition_variable told;
    bool others_told = false;
    bool first_waited_for_nothing = false;
    std::vector<std::size_t> order;
    run_parallel(
        first_indices(4), 2, nullptr,
        [&](std::size_t i) {
            if (i == 0) {
                std::unique_lock lock(mutex);
                // Bounded, so that a regression fails instead of hanging.
                first_waited_for_nothing =
                    !told.wait_for(lock, std::chrono::seconds(20), [&] { return others_told; });
            }
        },
        [&](std::size_t i) {
            order.push_back(i);
            if (order.size() == 3) {
                const std::lock_guard lock(mutex);
                others_told = true;
                told.notify_all();
            }
        });
    EXPECT_FALSE(first_waited_for_nothing);
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 2, 3, 0}));
}

#ifdef __GLIBC__
// No thread can be started (each asks for more stack than the address space holds): the work is
// done on the calling thread, all of it, in order.
TEST(ParallelWorkDeathTest, WithoutThreadsTheCallingThreadDoesTheWork) {
    EXPECT_EXIT(
        {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, std::size_t{1} << 47);
            pthread_setattr_default_np(&attributes);
            try {
                std::thread([] {}).join();
                std::exit(3);  // the fault could not be injected
            } catch (const std::system_error&) {
            }
            const std::thread::id caller = std::this_thread::get_id();
            std::vector<std::size_t> finished;
            bool elsewhere = false;
            run_parallel(
                first_indices(6), 4, nullptr,
                [&](std::size_t) { elsewhere = elsewhere || std::this_thread::get_id() != caller; },
                [&](std::size_t i) { finished.push_back(i); });
            std::exit(elsewhere ? 4 : finished == first_indices(6) ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace veldrith::test
