// Test helper: runs the built programs as child processes, either once to the end or as a session
// over pipes, line by line, with timeouts.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/config.h"
#include "text_helpers.h"

// True when the programs under test are built with a sanitizer: they run
// several times slower and take longer to end (leak checking at exit), so
// the timing bounds of the release programs do not hold for them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized_programs = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized_programs = true;
#else
constexpr bool sanitized_programs = false;
#endif
#else
constexpr bool sanitized_programs = false;
#endif

// The virtual memory this process has mapped, in bytes, from /proc: the
// base for an address-space limit that leaves a child no room to grow.
inline uint64_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// A point in time after which a wait gives up; a negative timeout never does.
class wait_deadline {
public:
    explicit wait_deadline(int timeout_ms)
        : unlimited_(timeout_ms < 0),
          end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(unlimited_ ? 0 : timeout_ms)) {}
    bool passed() const { return !unlimited_ && std::chrono::steady_clock::now() >= end_; }
    // Milliseconds left, rounded up, for poll: -1 when unlimited, 0 once passed.
    int left_ms() const {
        if (unlimited_) return -1;
        auto const left = end_ - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return 0;
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
    }

private:
    bool unlimited_;
    std::chrono::steady_clock::time_point end_;
};

// A running program with pipes on its standard input, output and error.
// Standard output is split into lines, each of which the reading functions
// hand out once, in order; all of them stay in out_lines(). Standard error
// is collected as one text. Every wait reads both streams, so a program that
// writes much never blocks on a full pipe while the test waits. The program
// is started in `directory` when one is given, without core dumps; the
// destructor kills it unless finish() has seen it end.
class engine_process {
public:
    // Starts program (a name in the build directory, or a path holding a '/')
    // with the arguments. Tests built against the popcount core run the
    // popcount program in place of "zanthor".
    engine_process(std::string const& program, std::vector<std::string> const& args,
                   std::string const& directory = "") {
        std::string const name =
            use_popcount_instruction && program == "zanthor" ? "zanthor_popcnt" : program;
        std::string const path =
            name.find('/') == std::string::npos ? std::string(ZANTHOR_BINARY_DIR) + "/" + name : name;
        if (access(path.c_str(), X_OK) != 0) return;
        int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
        if (!make_pipe(in_pipe) || !make_pipe(out_pipe) || !make_pipe(err_pipe)) {
            for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
                if (fd >= 0) close(fd);
            return;
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec. The pipes
            // are close-on-exec; their copies on 0, 1 and 2 are not.
            if (dup2(in_pipe[0], 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(127);
            if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
            rlimit const no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        in_ = in_pipe[1];
        out_ = out_pipe[0];
        err_ = err_pipe[0];
        if (pid_ < 0) {
            close_all();
            return;
        }
        // Writes never block: send() waits for room while it reads the output.
        fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
        started_ = true;
    }
    ~engine_process() {
        if (started_ && !finished_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_all();
    }
    engine_process(engine_process const&) = delete;
    engine_process& operator=(engine_process const&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }

    // Writes the line and its line break; false (and input closed) when the
    // program has stopped reading, or has not taken all of it by the timeout.
    bool send(std::string const& line, int timeout_ms = 10000) { return send_text(line + "\n", timeout_ms); }
    // Writes text as it is.
    bool send_text(std::string const& text, int timeout_ms = 10000) {
        pending_input_ += text;
        wait_deadline const deadline(timeout_ms);
        write_pending();
        while (!pending_input_.empty() && in_ >= 0 && !deadline.passed()) pump(deadline.left_ms());
        if (pending_input_.empty()) return true;
        close_input();
        return false;
    }
    // Ends the program's input: it reads end of file.
    void close_input() {
        if (in_ >= 0) close(in_);
        in_ = -1;
        pending_input_.clear();
    }

    // Closes the reading end of the program's standard output, as a GUI
    // that goes away does: the program's next write there fails.
    void close_output() {
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

    // The next line of standard output, or nothing when none comes in time
    // or the output has ended.
    std::optional<std::string> read_line(int timeout_ms) {
        wait_deadline const deadline(timeout_ms);
        for (;;) {
            if (next_out_ < out_lines_.size()) return out_lines_[next_out_++];
            if (out_ < 0 || deadline.passed()) return std::nullopt;
            pump(deadline.left_ms());
        }
    }
    // Reads lines until one is accepted: all lines read, that one last, or
    // nothing when it does not come in time.
    std::optional<std::vector<std::string>> read_until(std::function<bool(std::string const&)> const& accept,
                                                       int timeout_ms) {
        wait_deadline const deadline(timeout_ms);
        std::vector<std::string> lines;
        for (;;) {
            std::optional<std::string> line = read_line(deadline.left_ms());
            if (!line) return std::nullopt;
            lines.push_back(*line);
            if (accept(*line)) return lines;
        }
    }
    // Reads lines until one starts with prefix, as above.
    std::optional<std::vector<std::string>> read_until(std::string const& prefix, int timeout_ms) {
        return read_until([&](std::string const& l) { return starts_with(l, prefix); }, timeout_ms);
    }
    // Every line that arrives within the time (or before the output ends).
    std::vector<std::string> lines_within(int timeout_ms) {
        wait_deadline const deadline(timeout_ms);
        std::vector<std::string> lines;
        while (std::optional<std::string> line = read_line(deadline.left_ms())) lines.push_back(*line);
        return lines;
    }
    // Reads lines until one is accepted and puts it in found; false when it
    // does not come in time.
    bool wait_for_line(std::function<bool(std::string const&)> const& accept, std::string& found,
                       int timeout_ms = 5000) {
        std::optional<std::vector<std::string>> const lines = read_until(accept, timeout_ms);
        if (lines) found = lines->back();
        return lines.has_value();
    }
    // Waits for a line that starts with prefix.
    bool wait_for_prefix(std::string const& prefix, std::string& found, int timeout_ms = 5000) {
        return wait_for_line([&](std::string const& l) { return starts_with(l, prefix); }, found, timeout_ms);
    }

    // Closes the input, collects the rest of the output and waits for the
    // end; a program still running at the timeout is killed. Returns the exit
    // status, or -1 when the program did not exit normally (see
    // term_signal()).
    int finish(int timeout_ms = 10000) {
        close_input();
        return wait_for_end(timeout_ms);
    }
    // Like finish(), but leaves the input open: the program must end by itself.
    int wait_for_end(int timeout_ms) {
        if (!started_) return status_;
        wait_deadline const deadline(timeout_ms);
        while ((out_ >= 0 || err_ >= 0) && !deadline.passed()) pump(deadline.left_ms());
        if (finished_) return status_;
        int wstatus = 0;
        for (;;) {
            pid_t const done = waitpid(pid_, &wstatus, WNOHANG);
            if (done == pid_) break;
            if (done < 0 && errno != EINTR) return status_;  // not our child: nothing to report
            if (done == 0 && deadline.passed()) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &wstatus, 0);
                break;
            }
            usleep(1000);
        }
        record_end(wstatus);
        return status_;
    }
    // Waits, with the input left open, for the program to end by itself,
    // reading its output meanwhile; true when it ended within the time.
    // finish() then collects what is left and returns its status.
    bool wait_for_exit(int timeout_ms) {
        if (!started_ || finished_) return finished_;
        wait_deadline const deadline(timeout_ms);
        for (;;) {
            int wstatus = 0;
            if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
                record_end(wstatus);
                return true;
            }
            if (deadline.passed()) return false;
            if (out_ < 0 && err_ < 0)
                usleep(200);  // both streams ended: nothing to wait on but the exit
            else
                pump(1);
        }
    }
    // After finish(): whether the program ended by exit, and the signal that ended it otherwise.
    bool exited() const { return finished_ && status_ >= 0; }
    int term_signal() const { return signal_; }

    std::vector<std::string> const& out_lines() const { return out_lines_; }
    // All of standard output, lines joined with newlines.
    std::string out_text() const {
        std::string text;
        for (std::string const& l : out_lines_) text += l + "\n";
        return text + out_partial_;
    }
    // Standard error as far as the program has written it.
    std::string const& err_text() {
        for (size_t before = err_text_.size() + 1; err_ >= 0 && err_text_.size() != before;) {
            before = err_text_.size();
            pump(0);
        }
        return err_text_;
    }

private:
    // A close-on-exec pipe whose ends are not 0, 1 or 2, which the child's
    // dup2 calls would overwrite while the test binary runs without them.
    static bool make_pipe(int fds[2]) {
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] > 2) continue;
            int const moved = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
            close(fds[i]);
            fds[i] = moved;
        }
        return fds[0] >= 0 && fds[1] >= 0;
    }

    void record_end(int wstatus) {
        finished_ = true;
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        signal_ = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    }

    void close_all() {
        close_input();
        for (int* fd : {&out_, &err_}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }

    // Writes what the pipe takes of the pending input. A program that has
    // closed its input gets no more; the SIGPIPE of that write is blocked
    // and discarded, so that it does not end the test binary.
    void write_pending() {
        sigset_t pipe_signal, old_mask;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
        while (in_ >= 0 && !pending_input_.empty()) {
            ssize_t const n = write(in_, pending_input_.data(), pending_input_.size());
            if (n > 0) {
                pending_input_.erase(0, size_t(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                break;
            } else {
                if (errno == EPIPE) {
                    timespec const none = {0, 0};
                    sigtimedwait(&pipe_signal, nullptr, &none);
                }
                close_input();
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    }

    // Reads (and writes pending input) for up to timeout_ms: returns when
    // anything happened, or the time is over.
    void pump(int timeout_ms) {
        pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {-1, POLLOUT, 0}};
        if (!pending_input_.empty()) fds[2].fd = in_;  // a negative fd is skipped by poll
        if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) return;
        if (poll(fds, 3, timeout_ms) <= 0) return;
        if (fds[2].revents) write_pending();
        if (fds[0].revents) {
            read_ready(out_, out_partial_);
            size_t end;
            while ((end = out_partial_.find('\n')) != std::string::npos) {
                out_lines_.push_back(out_partial_.substr(0, end));
                out_partial_.erase(0, end + 1);
            }
        }
        if (fds[1].revents) read_ready(err_, err_text_);
    }

    // Appends what the stream has ready to text; closes it at its end.
    static void read_ready(int& fd, std::string& text) {
        char buffer[4096];
        ssize_t const n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
        } else if (!(n < 0 && errno == EINTR)) {
            close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    bool started_ = false;
    bool finished_ = false;
    int status_ = -1;
    int signal_ = 0;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_input_;
    std::vector<std::string> out_lines_;
    size_t next_out_ = 0;
    std::string out_partial_;
    std::string err_text_;
};

// How a program run to its end ended, and all it wrote.
struct program_result {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;      // exit status when exited, else -1
    int signal = 0;       // the terminating signal otherwise
    std::string out;
    std::string err;
};

// Runs program (as engine_process takes it) with the arguments and input as
// its whole standard input, in directory when given, and waits for its end;
// a negative timeout waits as long as it takes, a run past a timeout is
// killed (signal SIGKILL).
inline program_result run_program(std::string const& program, std::vector<std::string> const& args,
                                  std::string const& input = "", std::string const& directory = "",
                                  int timeout_ms = -1) {
    program_result result;
    wait_deadline const deadline(timeout_ms);
    engine_process process(program, args, directory);
    if (!process.started()) {
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    if (!input.empty()) process.send_text(input, timeout_ms);
    result.status = process.finish(deadline.left_ms());
    result.exited = process.exited();
    result.signal = process.term_signal();
    result.out = process.out_text();
    result.err = process.err_text();
    return result;
}
