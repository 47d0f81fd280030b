// The key that orders entity records: an archetype name, ignoring case.
#pragma once

#include <string>
#include <string_view>

namespace veldrith {

// Appends the sort key of a UTF-8 archetype name to `keys`: the name as stored, under Unicode's
// full default lower-case mapping (no locale). Keys compare byte by byte, which for UTF-8 is
// code point order.
void append_sort_key(std::string_view name, std::string& keys);

}  // namespace veldrith
