// Shared test helpers for text: searching it, reading files and lines, capturing a standard stream.
#pragma once

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

inline bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

inline bool starts_with(std::string const& text, std::string const& prefix) {
    return text.rfind(prefix, 0) == 0;
}

inline bool ends_with(std::string const& text, std::string const& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// How often part occurs in text, counting from after each occurrence.
inline size_t count_occurrences(std::string const& text, std::string const& part) {
    size_t count = 0;
    for (size_t at = text.find(part); !part.empty() && at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The whole content of a file; empty when it cannot be read.
inline std::string read_file(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every line of a stream, without the line ends.
inline std::vector<std::string> lines_of(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a file; none when it cannot be read.
inline std::vector<std::string> read_lines(std::string const& path) {
    std::ifstream in(path);
    return lines_of(in);
}

// The lines of a text.
inline std::vector<std::string> split_lines(std::string const& text) {
    std::istringstream in(text);
    return lines_of(in);
}

// Sends a standard stream into a string while it lives.
class stream_capture {
public:
    explicit stream_capture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(text_.rdbuf())) {}
    ~stream_capture() { stream_.rdbuf(old_); }
    stream_capture(stream_capture const&) = delete;
    stream_capture& operator=(stream_capture const&) = delete;
    std::string text() const { return text_.str(); }

private:
    std::ostream& stream_;
    std::stringstream text_;
    std::streambuf* old_;
};
