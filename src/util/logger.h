// Logging: tees of the standard streams into an optional transcript file.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "util/thread.h"

namespace logger {

// A stream buffer that passes every character on to the buffer it wraps
// and, when a log file is open, copies it into that file first. It has no
// put area, so each output operation reaches it at once; the file gets
// every operation in one write of its own, so two instances on the same
// file (one on standard output, one on standard error) leave their
// characters in the order they were written. A block written in one
// operation (sputn) is passed on in one piece and never mixed with another
// thread's output.
//
// The log never holds the program up at start: a name that cannot be
// opened at once (a FIFO without a reader included) leaves the log closed,
// and so does a later write the file refuses.
class logbuf : public std::streambuf {
public:
    // Called, from the writing thread, when the wrapped buffer refuses output.
    using failure_handler = void (*)();

    // Wraps `wrapped` (not owned); opens `filename` for appending when it is
    // not empty. A file that cannot be opened just leaves the log closed.
    logbuf(std::streambuf* wrapped, std::string const& filename);
    ~logbuf() override;
    logbuf(logbuf const&) = delete;
    logbuf& operator=(logbuf const&) = delete;

    bool log_is_open() const { return log_fd_ >= 0; }
    // The errno of a log file that could not be opened; 0 otherwise.
    int open_error() const { return open_error_; }
    // Writes line and a newline to the log file only, when it is open.
    void log_line(std::string_view line);
    // Sets the handler of refused output (none: the failure is only returned).
    void on_failure(failure_handler handler) { on_failure_ = handler; }

protected:
    int sync() override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(char const* s, std::streamsize n) override;

private:
    void write_log(char const* s, std::size_t n);
    void refused();

    std::streambuf* wrapped_;
    int log_fd_ = -1;  // the log file, -1 when closed
    int open_error_ = 0;
    failure_handler on_failure_ = nullptr;
    mutex mutex_;  // keeps the log file and the wrapped buffer in step across threads
};

// Copies an input line into the transcript of the standard-output tee, when
// that tee is installed and has a log file open.
void log_input_line(std::string const& line);

// Writes line plus a newline to out in one operation and flushes, so that
// the line is never interleaved with other threads' output.
void write_line(std::ostream& out, std::string_view line);

}  // namespace logger
