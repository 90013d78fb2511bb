/*
 * These tests cover user_dir, which finds a user folder such as the music folder from the
 * user-dirs.dirs list in the configuration folder. If the list gives nothing usable, it falls back
 * to a folder of the given name in home, but only when that folder exists. The fixture points HOME
 * and XDG_CONFIG_HOME at a fresh temporary folder for each test, and ScopedEnv restores them
 * afterwards. Members are built in declaration order, so home exists before the two variables
 * refer to it.
 */
#include "util/user_dirs.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::util {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// A home folder and a configuration folder of the test's own.
class UserDirs : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home / "config").string()};

    void write_dirs(std::string_view content) {
        write_file(home / "config" / "user-dirs.dirs", content);
    }
};

TEST_F(UserDirs, EntriesOfTheDesktopFileWin) {
    struct Case {
        const char* content;
        const char* expected; // relative to home; "" for none
    } cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "Tunes"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_MUSIC_DIR=\"$HOME/My Music\"\n",
         "My Music"},
        {"XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME/b\"\n", "b"},
        {"XDG_MUSIC_DIR=\"$HOME/with \\\"quote\\\"\"\n", "with \"quote\""},
        // The home folder itself means the entry is not set; no ~/Music exists here.
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", ""},
        {"XDG_MUSIC_DIR=\"$HOME\"\n", ""},
        // Relative and unquoted values are not usable.
        {"XDG_MUSIC_DIR=\"Music\"\n", ""},
        {"XDG_MUSIC_DIR=$HOME/Music\n", ""},
        {"XDG_MUSIC_DIRECTORY=\"$HOME/x\"\n", ""},
    };
    // Each case overwrites the same file, so only that content counts: the last entry for a key
    // wins, and escaped quotes inside the value are unescaped.
    for (const auto& c : cases) {
        write_dirs(c.content);
        auto dir = user_dir("MUSIC", "Music");
        // An empty expected string means no folder is found.
        if (*c.expected)
            EXPECT_EQ(dir, home / c.expected) << c.content;
        else
            EXPECT_FALSE(dir) << c.content;
    }
}

TEST_F(UserDirs, AbsoluteEntryIsTakenAsItIs) {
    write_dirs("XDG_MUSIC_DIR=\"/srv/music\"\n");
    // An absolute value is returned as written, not joined to home.
    EXPECT_EQ(user_dir("MUSIC", "Music"), std::filesystem::path("/srv/music"));
}

TEST_F(UserDirs, FallsBackToAnExistingFolderInHome) {
    // With no list and no Music folder, the fallback finds nothing, because it needs the folder to
    // exist.
    EXPECT_FALSE(user_dir("MUSIC", "Music"));
    std::filesystem::create_directories(home / "Music");
    EXPECT_EQ(user_dir("MUSIC", "Music"), home / "Music");
    // An entry equal to home is ignored, so the existing fallback is used.
    write_dirs("XDG_MUSIC_DIR=\"$HOME\"\n");
    EXPECT_EQ(user_dir("MUSIC", "Music"), home / "Music");
}

TEST_F(UserDirs, APipeInPlaceOfTheListIsNotWaitedFor) {
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "Music");
    const auto pipe = home / "config" / "user-dirs.dirs";
    // A FIFO in place of the list would block a plain open for reading until something opened it
    // for writing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Runs on another thread so the test can put a time limit on the lookup.
    auto done = std::async(std::launch::async, [] { return user_dir("MUSIC", "Music"); });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the waiting open go, so that the failure ends the test instead of hanging it.
        ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK));
        done.wait();
        FAIL() << "the folder lookup waited on the pipe";
    }
    // The pipe is not read, and the lookup ends at the fallback.
    EXPECT_EQ(done.get(), home / "Music");
}

TEST_F(UserDirs, NoHomeAndNoFileGiveNothing) {
    // std::nullopt unsets the variable for the scope.
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_FALSE(user_dir("MUSIC", "Music"));
}

} // namespace
} // namespace fenwa::util
