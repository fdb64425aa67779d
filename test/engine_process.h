// Test helper: runs a built program as a child process and talks to it
// over pipes, line by line, with timeouts.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

// A running engine with piped standard input, output and error.
class engine_process {
public:
    engine_process(std::string const& program, std::vector<std::string> const& args,
                   std::string const& directory = "") {
        std::string const path = std::string(ZANTHOR_BINARY_DIR) + "/" + program;
        int in_pipe[2], out_pipe[2], err_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::string const old_dir = directory.empty() ? std::string() : current_directory();
        if (!directory.empty() && chdir(directory.c_str()) != 0) return;
        started_ = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        if (!old_dir.empty() && chdir(old_dir.c_str()) != 0) started_ = false;
        posix_spawn_file_actions_destroy(&actions);
        close(in_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        in_ = in_pipe[1];
        out_ = out_pipe[0];
        err_ = err_pipe[0];
    }
    ~engine_process() {
        close_input();
        if (pid_ > 0 && exit_status_ == -2) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    engine_process(engine_process const&) = delete;
    engine_process& operator=(engine_process const&) = delete;

    bool started() const { return started_; }

    void send(std::string const& line) {
        std::string const text = line + "\n";
        if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) close_input();
    }
    void close_input() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    // Reads standard-output lines until one satisfies the predicate; returns
    // it, or an empty optional-like "" with timed_out() set after the timeout.
    bool wait_for_line(std::function<bool(std::string const&)> const& accept, std::string& found,
                       int timeout_ms = 5000) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            while (next_out_ < out_lines_.size()) {
                std::string const& line = out_lines_[next_out_++];
                if (accept(line)) {
                    found = line;
                    return true;
                }
            }
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !pump(static_cast<int>(left))) return false;
        }
    }
    // Waits for a stdout line that starts with prefix.
    bool wait_for_prefix(std::string const& prefix, std::string& found, int timeout_ms = 5000) {
        return wait_for_line([&](std::string const& l) { return l.rfind(prefix, 0) == 0; }, found, timeout_ms);
    }

    // Closes input and waits for the exit; returns the status (-1 if killed
    // or not exited in time) and collects all remaining output.
    int finish(int timeout_ms = 10000) {
        close_input();
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out_ >= 0 || err_ >= 0) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pump(static_cast<int>(left));
        }
        int wstatus = 0;
        if (out_ >= 0 || err_ >= 0) kill(pid_, SIGKILL);
        waitpid(pid_, &wstatus, 0);
        exit_status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        return exit_status_;
    }

    std::vector<std::string> const& out_lines() const { return out_lines_; }
    std::string const& err_text() const { return err_text_; }
    // All of standard output, lines joined with newlines.
    std::string out_text() const {
        std::string text;
        for (std::string const& l : out_lines_) text += l + "\n";
        return text + out_partial_;
    }

private:
    static std::string current_directory() {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
    }

    // Waits up to timeout_ms for output and reads what arrived; false when
    // nothing more can come.
    bool pump(int timeout_ms) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (out_ < 0 && err_ < 0) return false;
        int const ready = poll(fds, 2, timeout_ms);
        if (ready <= 0) return ready == 0;
        char buffer[4096];
        if (out_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            ssize_t const n = read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                close(out_);
                out_ = -1;
            } else {
                out_partial_.append(buffer, static_cast<size_t>(n));
                size_t pos;
                while ((pos = out_partial_.find('\n')) != std::string::npos) {
                    out_lines_.push_back(out_partial_.substr(0, pos));
                    out_partial_.erase(0, pos + 1);
                }
            }
        }
        if (err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t const n = read(err_, buffer, sizeof buffer);
            if (n <= 0) {
                close(err_);
                err_ = -1;
            } else {
                err_text_.append(buffer, static_cast<size_t>(n));
            }
        }
        return out_ >= 0 || err_ >= 0;
    }

    pid_t pid_ = -1;
    bool started_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
    int exit_status_ = -2;
    std::vector<std::string> out_lines_;
    size_t next_out_ = 0;
    std::string out_partial_;
    std::string err_text_;
};
