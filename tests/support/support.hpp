#pragma once

// Helpers shared by the test programs: temporary folders, environment overrides and running
// the command-line tools (ffmpeg, sox) that make test audio.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fenwa::test {

namespace fs = std::filesystem;

// The built program, "fenwa-music" in the build folder CTest names.
fs::path program_binary();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

// Sets (or unsets, with nullopt) an environment variable and restores it on destruction.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A temporary folder that is also the data directory (FENWA_MUSIC_DATA_DIR) while it lives.
class DataDir {
public:
    DataDir();
    const fs::path& path() const { return dir_.path(); }
    fs::path operator/(const fs::path& rel) const { return dir_ / rel; }

private:
    TempDir dir_;
    ScopedEnv env_;
};

// While it lives, the calling thread is held to file permissions even when it runs as root
// (the file-override capabilities are dropped from its effective set), so tests of unwritable
// folders mean the same for every user. Threads started meanwhile inherit the restriction.
class NoFileOverride {
public:
    NoFileOverride();
    ~NoFileOverride();
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;

private:
    unsigned effective_ = 0;
    bool changed_ = false;
};

// Sets the process's umask and restores the old one on destruction.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned old_;
};

// Changes the current directory and goes back on destruction.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    fs::path old_;
};

// The permission bits of a file or folder (links not followed).
unsigned mode_of(const fs::path& path);

// The names in a folder, sorted.
std::vector<std::string> list_names(const fs::path& dir);

struct CommandResult {
    int exit_code = -1;
    std::string output; // standard output and standard error together
};

// Runs a program with an argument vector (no shell) and waits for it.
CommandResult run_command(const std::vector<std::string>& argv);

// Runs ffmpeg quietly with the given arguments (after "-y -loglevel error"); fails the calling
// test when ffmpeg fails.
void ffmpeg(const std::vector<std::string>& args);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view content);

} // namespace fenwa::test
