// Logging: tees of the standard streams into an optional transcript file.
#include "util/logger.h"

#include <iostream>

namespace logger {

logbuf::logbuf(std::streambuf* wrapped, std::string const& filename) : wrapped_(wrapped) {
    if (!filename.empty()) {
        log_.open(filename, std::ios::out | std::ios::app);
        if (log_.is_open()) log_ << std::unitbuf;
    }
}

logbuf::~logbuf() {
    if (log_.is_open()) log_.close();
}

int logbuf::sync() {
    scoped_lock lock(mutex_);
    return wrapped_->pubsync() == 0 ? 0 : -1;
}

// Copies one character to the log, then passes it on.
logbuf::int_type logbuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    scoped_lock lock(mutex_);
    if (log_.is_open()) log_.put(traits_type::to_char_type(c));
    if (traits_type::eq_int_type(wrapped_->sputc(traits_type::to_char_type(c)), traits_type::eof()))
        return traits_type::eof();
    return traits_type::not_eof(c);
}

// Copies a block to the log in one write, then passes it on in one piece.
std::streamsize logbuf::xsputn(char const* s, std::streamsize n) {
    scoped_lock lock(mutex_);
    if (log_.is_open()) log_.write(s, n);
    return wrapped_->sputn(s, n);
}

void logbuf::log_line(std::string_view line) {
    scoped_lock lock(mutex_);
    if (log_.is_open()) {
        log_.write(line.data(), std::streamsize(line.size()));
        log_.put('\n');
    }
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
