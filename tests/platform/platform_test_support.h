// Small helpers of the platform tests: a fresh drive C: per test, environment variables that
// come back as they were, and file utilities.
#ifndef KESTIN_TESTS_PLATFORM_SUPPORT_H
#define KESTIN_TESTS_PLATFORM_SUPPORT_H

#include "win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace platform_test {

// Sets (or unsets) an environment variable and restores the old state on destruction.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = std::string(old);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestin-platform-XXXXXX").string();
        if (!mkdtemp(&pattern[0]))
            ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A test drive C: in a fresh temporary folder, named by KESTIN_DRIVE_C for the test's life.
class TempDrive {
public:
    TempDrive() : root_(dir_.path() + "/drive_c"), env_("KESTIN_DRIVE_C", root_.c_str())
    {
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, MAX_PATH);  // the layer makes the drive's folders
    }
    const std::string& root() const { return root_; }
    std::string host(const std::string& relative) const { return root_ + "/" + relative; }

private:
    TempDir dir_;
    std::string root_;
    ScopedEnv env_;
};

// Fixture for tests that work on a drive of their own.
class DriveTest : public ::testing::Test {
protected:
    TempDrive drive_;
};

inline std::string read_host_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_host_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::u16string u16(const char16_t* text)
{
    return std::u16string(text);
}

}  // namespace platform_test

#endif  // KESTIN_TESTS_PLATFORM_SUPPORT_H
