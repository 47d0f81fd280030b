#include <gtest/gtest.h>

namespace veldrith::test {
void register_conformance_tests();
void register_command_line_tests();
}  // namespace veldrith::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    veldrith::test::register_conformance_tests();
    veldrith::test::register_command_line_tests();
    return RUN_ALL_TESTS();
}
