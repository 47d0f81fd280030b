#include <gtest/gtest.h>

#include "platform_files.h"
#include "test_watchdog.h"

namespace veldrith::test {
void register_conformance_tests();
void register_command_line_tests();
}  // namespace veldrith::test

int main(int argc, char** argv) {
    veldrith::share_one_heap();  // as the programs do
    ::testing::InitGoogleTest(&argc, argv);
    veldrith::test::watch_for_hung_tests(std::chrono::minutes(5));
    veldrith::test::register_conformance_tests();
    veldrith::test::register_command_line_tests();
    return RUN_ALL_TESTS();
}
