#include "fault_points.h"

#include <cstdlib>
#include <new>
#include <string>

#include "path_text.h"

namespace veldrith {

void test_fault_point(std::string_view step, const std::filesystem::path& file_path) {
    static const std::string wanted = [] {
        const char* value = std::getenv("VELDRITH_TEST_FAULT");
        return value != nullptr ? std::string(value) : std::string();
    }();
    if (wanted.empty() || !wanted.starts_with(step) || wanted.size() <= step.size() ||
        wanted[step.size()] != ':') {
        return;
    }
    if (std::string_view(wanted).substr(step.size() + 1) == path_text(file_path.filename())) {
        throw std::bad_alloc();
    }
}

}  // namespace veldrith
