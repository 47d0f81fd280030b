#include "console_output.h"

#include <streambuf>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace veldrith {

std::size_t complete_utf8_length(std::string_view text) {
    // Look back over at most three continuation bytes for the start of the last sequence.
    std::size_t start = text.size();
    for (std::size_t back = 0; back < 4 && start > 0; ++back) {
        const auto byte = static_cast<unsigned char>(text[start - 1]);
        if ((byte & 0xC0) != 0x80) {
            --start;
            const std::size_t needed = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return text.size() - start >= needed ? text.size() : start;
        }
        --start;
    }
    return text.size();  // no lead byte nearby: nothing to wait for
}

#ifdef _WIN32

bool stderr_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {

class StandardBuffer : public std::streambuf {
  public:
    explicit StandardBuffer(HANDLE handle) : handle_(handle) {
        DWORD mode = 0;
        console_ = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                   GetConsoleMode(handle, &mode) != 0;
    }
    ~StandardBuffer() override { sync(); }

  protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* data, std::streamsize size) override {
        for (std::streamsize i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                pending_ += '\r';
            }
            pending_ += data[i];
        }
        if (pending_.size() >= 4096) {
            sync();
        }
        return size;
    }

    int sync() override {
        const std::size_t ready = console_ ? complete_utf8_length(pending_) : pending_.size();
        const bool written = console_ ? write_console(ready) : write_bytes(ready);
        pending_.erase(0, ready);
        return written ? 0 : -1;
    }

  private:
    bool write_bytes(std::size_t size) {
        for (std::size_t at = 0; at < size;) {
            DWORD written = 0;
            if (!WriteFile(handle_, pending_.data() + at, static_cast<DWORD>(size - at), &written,
                           nullptr)) {
                return false;
            }
            at += written;
        }
        return true;
    }

    bool write_console(std::size_t size) {
        if (size == 0) {
            return true;
        }
        const int length =
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(size), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(size), wide.data(),
                            length);
        for (std::size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(handle_, wide.data() + at, static_cast<DWORD>(wide.size() - at),
                               &written, nullptr)) {
                return false;
            }
            at += written;
        }
        return true;
    }

    HANDLE handle_;
    bool console_ = false;
    std::string pending_;
};

class StandardStreamImpl : public std::ostream {
  public:
    explicit StandardStreamImpl(HANDLE handle) : std::ostream(nullptr), buffer_(handle) {
        rdbuf(&buffer_);
    }
    ~StandardStreamImpl() override { flush(); }

  private:
    StandardBuffer buffer_;
};

}  // namespace

std::unique_ptr<std::ostream> open_standard_stream(StandardStream which) {
    auto stream = std::make_unique<StandardStreamImpl>(
        GetStdHandle(which == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE));
    if (which == StandardStream::error) {
        stream->setf(std::ios_base::unitbuf);
    }
    return stream;
}

#else

bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) != 0;
}

#endif

}  // namespace veldrith
