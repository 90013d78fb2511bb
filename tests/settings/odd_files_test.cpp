// Saved files that are no files of ours: far too large, or not regular files at all. Loading
// must fall back to the defaults at once, whatever is there.

#include "settings/session.hpp"
#include "settings/settings.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* DISCARD = "discarding unreadable JSON; falling back to defaults";

struct SavedFile {
    const char* name;
    const char* copy;
    std::function<bool()> loads_defaults;
};

class OddSavedFiles : public test::SettingsFixture, public ::testing::Test {
protected:
    std::vector<SavedFile> files() const {
        return {
            {"settings.json", "settings.corrupt.json",
             [] { return load_settings() == default_settings(); }},
            {"session.json", "session.corrupt.json", [] { return load_session() == Session{}; }},
        };
    }

    // Loads in the background; a load that still waits after a few seconds is released by
    // opening the pipe it waits on, so that a failure ends the test instead of hanging it.
    static bool loads_defaults_without_waiting(const SavedFile& f, const fs::path& pipe) {
        auto done = std::async(std::launch::async, f.loads_defaults);
        if (done.wait_for(5s) != std::future_status::ready) {
            // A writer that comes and goes wakes each waiting open, and each read then ends.
            while (done.wait_for(100ms) != std::future_status::ready)
                ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK));
            ADD_FAILURE() << f.name << ": loading waited on the pipe";
            return false;
        }
        return done.get();
    }
};

TEST_F(OddSavedFiles, AFileOverTheCapGivesDefaultsWithoutReadingOrMovingIt) {
    for (const auto& f : files()) {
        SCOPED_TRACE(f.name);
        capture.clear();
        const fs::path path = data / f.name;
        // Sparse: 64 MiB and one byte, no JSON at all, far beyond any real file of ours.
        {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 64ll * 1024 * 1024 + 1), 0);
            ::close(fd);
        }
        EXPECT_TRUE(f.loads_defaults());
        EXPECT_EQ(capture.count({"WARN", "could not read saved JSON", f.name,
                                 "file exceeds the supported size"}),
                  1u);
        EXPECT_EQ(capture.lines().size(), 1u);
        EXPECT_FALSE(fs::exists(data / f.copy));
        EXPECT_EQ(fs::file_size(path), 64ull * 1024 * 1024 + 1);
        fs::remove(path);
    }
}

TEST_F(OddSavedFiles, APipeGivesDefaultsAtOnceAndStaysInPlace) {
    for (const auto& f : files()) {
        SCOPED_TRACE(f.name);
        const fs::path path = data / f.name;
        capture.clear();
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        EXPECT_TRUE(loads_defaults_without_waiting(f, path));
        EXPECT_EQ(capture.count({"WARN", "could not read saved JSON", f.name, "error="}), 1u);
        EXPECT_EQ(capture.lines().size(), 1u);
        EXPECT_FALSE(fs::exists(data / f.copy));
        EXPECT_TRUE(fs::is_fifo(path));
        fs::remove(path);
    }
}

TEST_F(OddSavedFiles, AnUnreadableFileIsMovedAsideNotCopied) {
    for (const auto& f : files()) {
        SCOPED_TRACE(f.name);
        const fs::path path = data / f.name;
        test::write_file(path, "{oops");
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        EXPECT_TRUE(f.loads_defaults());
        EXPECT_EQ(capture.count({"WARN", DISCARD, f.name}), 1u);
        // The same file under its new name, and nothing left under the old one.
        struct stat after {};
        ASSERT_EQ(::stat((data / f.copy).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(test::read_file(data / f.copy), "{oops");
        EXPECT_FALSE(fs::exists(path));
        // The next start finds no file and says nothing.
        capture.clear();
        EXPECT_TRUE(f.loads_defaults());
        EXPECT_TRUE(capture.lines().empty());
    }
}

} // namespace
} // namespace fenwa::settings
