// Work spread over threads: every index finished in order, faults handed back in their place,
// and threads that cannot be started.
#include <gtest/gtest.h>

#include <cstdlib>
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

// What the calling thread was handed, in order: "3" finished, "!7 seven" a fault.
std::vector<std::string> handed(unsigned jobs) {
    std::vector<std::string> seen;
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
        [&](std::size_t i) { seen.push_back(std::to_string(i)); },
        [&](std::size_t i, const std::exception_ptr& failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& thrown) {
                seen.push_back("!" + std::to_string(i) + " " + thrown.what());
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
        EXPECT_STREQ(failure.what(), "fault 2");
    }
    EXPECT_EQ(finished, (std::vector<std::size_t>{0, 1, 3, 4, 6, 7, 8, 9}));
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
