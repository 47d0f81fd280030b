// Writes a document as it is parsed, laid out with two spaces per level.
//
// For every element with children, its text and each child's tail become a line break and the
// child's indentation when they are empty or white space only, and the last child's tail then
// steps back to the element's own indentation. Anything else stays as it was. Text and tails are
// escaped for XML; every line feed outside attribute values becomes `line_break`.
//
// The writer keeps one element of state at a time (no stack), so depth costs nothing. The
// children of one chosen element can be recorded instead of laid out, so that they can be put
// in another order afterwards (see CapturedChild).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output_buffer.h"

namespace veldrith {

inline constexpr std::string_view XML_DECLARATION = "<?xml version='1.0' encoding='UTF-8'?>";

// One child of the recorded element: its bytes [begin, end) and its tail [end, tail_end),
// escaped but not laid out; `blank_tail` when the tail is empty or white space only.
struct CapturedChild {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t tail_end = 0;
    bool blank_tail = true;
};

class LayoutWriter {
  public:
    LayoutWriter(OutputBuffer& out, std::string_view line_break);

    void declaration();
    // `watched`: the index of an attribute whose value's place in the output is wanted (see
    // watched_at); NO_ATTRIBUTE for none.
    void start_element(const char* name, const char** attributes,
                       std::size_t watched = NO_ATTRIBUTE);
    void characters(const char* data, std::size_t length);
    void end_element(const char* name);

    // Records the children of the element just started, instead of laying out their tails.
    void capture_children();
    // Room for `count` recorded children in all.
    void reserve_captured(std::size_t count) { captured_.reserve(count); }
    // A document may be written by two writers, split before a recorded child: this one ends
    // what comes before it (the last child's tail, or the parent's start tag) and writes
    // nothing more; a fresh writer goes on from there (continue_captured_children).
    void hand_over_before_child();
    // Makes a fresh writer go on with recorded children at `depth` (their parent's depth plus
    // one) where another handed over: it starts with a child's start tag.
    void continue_captured_children(std::size_t depth);
    // The recorded children, once their parent has ended.
    std::vector<CapturedChild> take_captured() { return std::move(captured_); }
    // Where the recorded element's end tag begins (after its last child's tail).
    std::size_t captured_end() const { return captured_end_; }
    // Where the watched attribute's value of the last start tag begins in the output.
    std::size_t watched_at() const { return watched_at_; }

    static constexpr std::size_t NO_ATTRIBUTE = SIZE_MAX;

  private:
    // Line break and indentation for an element at `depth` (the root is at depth 0).
    std::string_view indentation(std::size_t depth);
    // Ends the text before a child's start tag.
    void before_child(bool captured_child);
    void escape_text(const char* data, std::size_t length);
    void escape_attribute(const char* value);
    void flush_blank_run();
    // The recorded child's tail ends here (its text is already in the buffer).
    void end_captured_tail();

    OutputBuffer& out_;
    std::string line_break_;
    std::string indentation_;

    std::size_t depth_ = 0;        // elements open now
    bool start_tag_open_ = false;  // "<name attrs" written, '>' or " />" still to come
    bool after_end_tag_ = false;   // the run of text now is a tail, not an element's text
    bool run_blank_ = true;        // the run of text now is empty or white space only
    // A blank run is held back: it is nearly always replaced by indentation.
    std::string blank_run_;

    bool capturing_ = false;
    std::size_t capture_depth_ = 0;  // depth of the element whose children are recorded
    std::vector<CapturedChild> captured_;
    std::size_t captured_end_ = 0;
    std::size_t watched_at_ = 0;
};

// How many bytes an attribute value's text takes once escaped.
std::size_t escaped_attribute_length(std::string_view text);

// Whether UTF-8 text holds nothing but Unicode White_Space characters.
bool is_blank(const char* data, std::size_t length);

}  // namespace veldrith
