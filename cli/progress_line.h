// The counter a long run keeps on the terminal's last line ("Sorting 132/400 maps"), rewritten in
// place as files are read, and wiped before anything else is printed.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace veldrith {

class ProgressLine {
  public:
    // `key`: the counted text that says what is counted; `shown`: whether the line is kept at
    // all (never in a pipe or a file).
    ProgressLine(std::ostream& err, std::string_view language, std::string_view key, bool shown)
        : err_(err), language_(language), key_(key), shown_(shown) {}

    void show(std::size_t done, std::size_t total);
    // Wipes the line, so that what is printed next starts at the line's beginning.
    void clear();

  private:
    std::ostream& err_;
    std::string language_;
    std::string key_;
    bool shown_;
    std::size_t width_ = 0;  // of the text on the line; none shown when 0
};

}  // namespace veldrith
