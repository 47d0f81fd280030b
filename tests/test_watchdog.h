// A test that never ends would hold the whole run until the runner's own timeout, which names
// no test: this names it and ends the program instead.
#pragma once

#include <chrono>

namespace veldrith::test {

// From now on, a test that runs longer than `limit`, or a program that takes longer than
// `limit` to end once its tests are done, is reported by name on standard error and the
// program exits with a failure.
void watch_for_hung_tests(std::chrono::seconds limit);

}  // namespace veldrith::test
