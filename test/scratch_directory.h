// Test helper: a fresh directory for files a test writes or a program run in it makes, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// A new directory under /tmp that is removed with all it holds when the
// object ends.
class scratch_directory {
public:
    scratch_directory() {
        char pattern[] = "/tmp/zanthor_scratch_XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
        EXPECT_FALSE(path_.empty()) << "cannot make a scratch directory";
    }
    ~scratch_directory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    scratch_directory(scratch_directory const&) = delete;
    scratch_directory& operator=(scratch_directory const&) = delete;

    std::string const& path() const { return path_; }
    // The full path of a name relative to the directory.
    std::string file(std::string const& name) const { return path_ + "/" + name; }
    // Writes text as the file of the relative name, making the directories
    // on the way; returns its full path. A file that cannot be written fails
    // the test.
    std::string write(std::string const& name, std::string const& text) const {
        std::string const full = file(name);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ignored);
        std::ofstream out(full, std::ios::binary);
        out << text;
        EXPECT_TRUE(out.good()) << "cannot write " << full;
        return full;
    }

private:
    std::string path_;
};
