// Logging: tees of the standard streams into an optional transcript file.
#include "util/logger.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <iostream>

namespace logger {

logbuf::logbuf(std::streambuf* wrapped, std::string const& filename) : wrapped_(wrapped) {
    if (filename.empty()) return;
    // Opening without waiting: a FIFO that nobody reads refuses at once
    // instead of blocking. Once open, writes wait as for any file.
    log_fd_ = ::open(filename.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (log_fd_ >= 0)
        ::fcntl(log_fd_, F_SETFL, ::fcntl(log_fd_, F_GETFL) & ~O_NONBLOCK);
    else
        open_error_ = errno;
}

logbuf::~logbuf() {
    if (log_fd_ >= 0) ::close(log_fd_);
}

// Writes all of a block to the log; a file that refuses it is closed.
void logbuf::write_log(char const* s, std::size_t n) {
    while (log_fd_ >= 0 && n > 0) {
        ssize_t const written = ::write(log_fd_, s, n);
        if (written > 0) {
            s += written;
            n -= std::size_t(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            ::close(log_fd_);
            log_fd_ = -1;
        }
    }
}

void logbuf::refused() {
    if (on_failure_ != nullptr) on_failure_();
}

int logbuf::sync() {
    scoped_lock lock(mutex_);
    if (wrapped_->pubsync() == 0) return 0;
    refused();
    return -1;
}

// Copies one character to the log, then passes it on.
logbuf::int_type logbuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    scoped_lock lock(mutex_);
    char const ch = traits_type::to_char_type(c);
    write_log(&ch, 1);
    if (traits_type::eq_int_type(wrapped_->sputc(ch), traits_type::eof())) {
        refused();
        return traits_type::eof();
    }
    return traits_type::not_eof(c);
}

// Copies a block to the log in one write, then passes it on in one piece.
std::streamsize logbuf::xsputn(char const* s, std::streamsize n) {
    scoped_lock lock(mutex_);
    write_log(s, std::size_t(n));
    std::streamsize const passed = wrapped_->sputn(s, n);
    if (passed < n) refused();
    return passed;
}

void logbuf::log_line(std::string_view line) {
    scoped_lock lock(mutex_);
    std::string text(line);
    text.push_back('\n');
    write_log(text.data(), text.size());
}

void log_input_line(std::string const& line) {
    if (auto* tee = dynamic_cast<logbuf*>(std::cout.rdbuf())) tee->log_line(line);
}

void write_line(std::ostream& out, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
}

}  // namespace logger
