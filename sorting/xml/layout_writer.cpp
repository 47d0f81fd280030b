/*
 * Turns a stream of parser events into indented, escaped XML in an output buffer. A start tag
 * stays unfinished until the next event decides between '>' and " />", and blank text is held back
 * until the next tag shows whether indentation replaces it. A few flags and a depth counter carry
 * this state, so events must arrive properly nested and in document order. While children are
 * being recorded, their byte offsets are noted and blank text between them is left out.
 */
#include "layout_writer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <initializer_list>
#include <utility>

namespace veldrith {

namespace {

// What each byte becomes when escaped; empty for bytes that stay as they are.
using EscapeTable = std::array<std::string_view, 256>;

constexpr EscapeTable escape_table(
    std::initializer_list<std::pair<char, std::string_view>> escapes) {
    EscapeTable table{};
    for (const auto& [byte, escape] : escapes) {
        // char may be signed; without the cast, bytes from 0x80 up could become negative indexes.
        table[static_cast<unsigned char>(byte)] = escape;
    }
    return table;
}

// A line feed in text becomes the writer's line break.
constexpr EscapeTable TEXT_ESCAPES =
    escape_table({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\n', "\n"}});
// Tabs and line ends become character references because a parser turns literal ones in an
// attribute value into spaces.
constexpr EscapeTable ATTRIBUTE_ESCAPES = escape_table({{'&', "&amp;"},
                                                        {'<', "&lt;"},
                                                        {'>', "&gt;"},
                                                        {'"', "&quot;"},
                                                        {'\r', "&#13;"},
                                                        {'\n', "&#10;"},
                                                        {'\t', "&#09;"}});

// Which bytes have an escape: scanned a byte at a time, a flag is lighter than a whole view.
using SpecialBytes = std::array<bool, 256>;

constexpr SpecialBytes special_bytes(const EscapeTable& escapes) {
    SpecialBytes special{};
    for (std::size_t byte = 0; byte < escapes.size(); ++byte) {
        special[byte] = !escapes[byte].empty();
    }
    return special;
}

constexpr SpecialBytes TEXT_SPECIAL = special_bytes(TEXT_ESCAPES);
constexpr SpecialBytes ATTRIBUTE_SPECIAL = special_bytes(ATTRIBUTE_ESCAPES);

}  // namespace

// Reads the same table as escape_attribute, so the two agree: `a<b` takes 1 + 4 + 1 = 6 bytes.
std::size_t escaped_attribute_length(std::string_view text) {
    std::size_t length = 0;
    for (const char c : text) {
        const std::string_view escape = ATTRIBUTE_ESCAPES[static_cast<unsigned char>(c)];
        length += escape.empty() ? 1 : escape.size();
    }
    return length;
}

// ASCII bytes are tested directly and only the rest are decoded. Empty text is blank; malformed
// UTF-8 decodes to a negative value and is not. The length must fit in int32_t.
bool is_blank(const char* data, std::size_t length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    int32_t at = 0;
    const auto size = static_cast<int32_t>(length);
    while (at < size) {
        const uint8_t byte = bytes[at];
        if (byte < 0x80) {
            if (byte != ' ' && (byte < '\t' || byte > '\r')) {
                return false;
            }
            ++at;
            continue;
        }
        UChar32 code_point = 0;
        U8_NEXT(bytes, at, size, code_point);
        if (code_point < 0 || !u_isUWhiteSpace(code_point)) {
            return false;
        }
    }
    return true;
}

LayoutWriter::LayoutWriter(OutputBuffer& out, std::string_view line_break)
    : out_(out), line_break_(line_break), indentation_(line_break) {}

std::string_view LayoutWriter::indentation(std::size_t depth) {
    const std::size_t size = line_break_.size() + 2 * depth;
    // The cached string only grows, so a returned view holds until a deeper call resizes it. With
    // "\r\n" at depth 2 the size is 2 + 4 = 6.
    if (indentation_.size() < size) {
        indentation_.resize(size, ' ');
    }
    return std::string_view(indentation_).substr(0, size);
}

void LayoutWriter::declaration() {
    out_.append(XML_DECLARATION);
    out_.append(line_break_);
}

// Text that is not blank is already in the buffer, so no branch adds indentation after it.
// Held-back white space is dropped in every case.
void LayoutWriter::before_child(bool captured_child) {
    if (start_tag_open_) {
        out_.append('>');
        out_.append(indentation(depth_));
    } else if (captured_child && after_end_tag_) {
        end_captured_tail();
    } else if (run_blank_) {
        out_.append(indentation(depth_));
    }
    blank_run_.clear();
}

void LayoutWriter::hand_over_before_child() {
    before_child(true);
    capturing_ = false;
}

// `depth` must be at least 1, since the parent's depth is one less. With all three flags false,
// before_child writes nothing ahead of the first child.
void LayoutWriter::continue_captured_children(std::size_t depth) {
    depth_ = depth;
    capturing_ = true;
    capture_depth_ = depth - 1;
    captured_.clear();
    // As after a start tag's '>' whose text is written: nothing comes before the child.
    start_tag_open_ = false;
    after_end_tag_ = false;
    run_blank_ = false;
}

void LayoutWriter::start_element(const char* name, const char** attributes, std::size_t watched) {
    const bool captured_child = capturing_ && depth_ == capture_depth_ + 1;
    if (depth_ > 0) {
        before_child(captured_child);
    }
    // Comes after before_child, so the recorded range excludes any indentation. The zeros are
    // filled in when the child and its tail end.
    if (captured_child) {
        captured_.push_back({out_.size(), 0, 0, true});
    }
    out_.append('<');
    out_.append_terminated(name);
    for (std::size_t index = 0; attributes[0] != nullptr; attributes += 2, ++index) {
        out_.append(' ');
        out_.append_terminated(attributes[0]);
        out_.append("=\"");
        // Taken after the opening quote. If no attribute has this index, the earlier position
        // stays.
        if (index == watched) {
            watched_at_ = out_.size();
        }
        escape_attribute(attributes[1]);
        out_.append('"');
    }
    start_tag_open_ = true;
    after_end_tag_ = false;
    run_blank_ = true;
    ++depth_;
}

void LayoutWriter::characters(const char* data, std::size_t length) {
    // An empty piece must not close the start tag, or `<a />` would become `<a></a>`.
    if (length == 0) {
        return;
    }
    if (start_tag_open_) {
        out_.append('>');
        start_tag_open_ = false;
    }
    // Text may come in pieces. The first piece that is not blank releases the blanks held before
    // it, so "  " then "x" gives "  x".
    if (run_blank_) {
        if (is_blank(data, length)) {
            blank_run_.append(data, length);
            return;
        }
        flush_blank_run();
        run_blank_ = false;
    }
    escape_text(data, length);
}

void LayoutWriter::flush_blank_run() {
    escape_text(blank_run_.data(), blank_run_.size());
    blank_run_.clear();
}

void LayoutWriter::end_element(const char* name) {
    // Decremented first, so that depth_ is now this element's own depth, as its end tag's
    // indentation needs.
    --depth_;
    const bool ends_captured = capturing_ && depth_ == capture_depth_;
    if (start_tag_open_) {
        out_.append(" />");
        start_tag_open_ = false;
    } else {
        // No stack is needed to spot a leaf: the flag is cleared by each start tag and set by each
        // end tag, so here it is false only if no child has ended.
        if (!after_end_tag_) {  // a leaf keeps its text, blank or not
            flush_blank_run();
        } else if (ends_captured) {  // the last child's tail, placed when the order is known
            end_captured_tail();
        } else if (run_blank_) {
            out_.append(indentation(depth_));
        }
        blank_run_.clear();
        if (ends_captured) {
            captured_end_ = out_.size();
        }
        out_.append("</");
        out_.append_terminated(name);
        out_.append('>');
    }
    // Runs after the tag is written, so the range includes it. Deeper descendants fail the depth
    // test, which keeps back() on the direct child.
    if (capturing_ && depth_ == capture_depth_ + 1) {
        captured_.back().end = out_.size();
    }
    if (ends_captured) {
        capturing_ = false;
    }
    after_end_tag_ = true;
    run_blank_ = true;
}

// A blank tail was never written, so its range is empty and tail_end equals end.
void LayoutWriter::end_captured_tail() {
    captured_.back().tail_end = out_.size();
    captured_.back().blank_tail = run_blank_;
}

void LayoutWriter::capture_children() {
    capturing_ = true;
    // depth_ already counts the element just started, so its own depth is one less; call this
    // before any of its children start.
    capture_depth_ = depth_ - 1;
    captured_.clear();
}

void LayoutWriter::escape_text(const char* data, std::size_t length) {
    const char* run = data;
    const char* const end = data + length;
    for (const char* at = data; at != end; ++at) {
        if (!TEXT_SPECIAL[static_cast<unsigned char>(*at)]) {
            continue;
        }
        out_.append(run, static_cast<std::size_t>(at - run));
        // The table's line feed entry only marks the byte as special; the break written is
        // line_break_.
        out_.append(*at == '\n' ? std::string_view(line_break_)
                                : TEXT_ESCAPES[static_cast<unsigned char>(*at)]);
        run = at + 1;
    }
    out_.append(run, static_cast<std::size_t>(end - run));
}

void LayoutWriter::escape_attribute(const char* value) {
    const char* run = value;
    const char* at = value;
    for (; *at != '\0'; ++at) {
        if (!ATTRIBUTE_SPECIAL[static_cast<unsigned char>(*at)]) {
            continue;
        }
        out_.append(run, static_cast<std::size_t>(at - run));
        out_.append(ATTRIBUTE_ESCAPES[static_cast<unsigned char>(*at)]);
        run = at + 1;
    }
    // Writes what follows the last escape, or the whole value if nothing needed one.
    out_.append(run, static_cast<std::size_t>(at - run));
}

}  // namespace veldrith
