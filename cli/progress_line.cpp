#include "progress_line.h"

#include <algorithm>

#include "counted_texts.h"

namespace veldrith {

namespace {

// The columns a text takes: one per character (the counters hold no wide ones), not per byte.
std::size_t columns(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
}

}  // namespace

void ProgressLine::show(std::size_t done, std::size_t total) {
    if (!shown_) {
        return;
    }
    const std::string text =
        counted_text(language_, key_, total, {{"{done}", std::to_string(done)}});
    err_ << '\r' << text;
    // A shorter text than the last (a count that grew less wide cannot, but a language can).
    const std::size_t width = columns(text);
    if (width < width_) {
        err_ << std::string(width_ - width, ' ') << '\r' << text;
    }
    width_ = std::max(width_, width);
    err_ << std::flush;
}

void ProgressLine::clear() {
    if (width_ > 0) {
        err_ << '\r' << std::string(width_, ' ') << '\r';
        width_ = 0;
    }
}

}  // namespace veldrith
