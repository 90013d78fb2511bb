/*
 * Checks the logging set up by main::init_logging: where the log file goes, its permissions, its
 * line format, level filtering from an environment variable, rotation of a large log at start and
 * the fall-back to standard error. Since logging can be installed only once per process, each case
 * runs its body through launch in a forked death-test child. The parent then inspects the files
 * that child left in the temporary data directory. Rotation is also called directly through
 * rotate_if_large on a bare folder.
 */
#include "logging/logging.hpp"
#include "paths/paths.hpp"
#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fenwa::logging {
namespace {

namespace fs = std::filesystem;
using test::DataDir;
using test::mode_of;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// 5 × 1024 × 1024 bytes; a log of exactly this size stays, and one byte more is rotated.
constexpr std::uint64_t FIVE_MIB = 5'242'880;

// Splits on line feeds; a final line feed adds no empty element, so "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Logging is installed once per process, so each launch runs in a child process of its own;
// the parent then looks at what the launch left behind.
[[noreturn]] void launch(const std::function<void()>& body, bool as_a_user = false) {
    {
        // The override is made only when as_a_user is set, and it outlives the guard.
        std::optional<test::NoFileOverride> user;
        if (as_a_user)
            user.emplace();
        auto guard = main::init_logging();
        body();
    }
    // std::exit runs no destructors of local objects, so the inner block must end first for the
    // guard and the override to be destroyed before the child exits with 0.
    std::exit(0);
}

// The child must exit with code 0; the empty pattern accepts any standard error output.
#define EXPECT_LAUNCH_OK(body) EXPECT_EXIT(launch([&] { body; }), ::testing::ExitedWithCode(0), "")

class Logging : public ::testing::Test {
protected:
    // The fast style forks the test process directly instead of running the binary again.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

    fs::path log_file() const { return data_ / "logs/fenwa-music.log"; }
    fs::path old_log_file() const { return data_ / "logs/fenwa-music.old.log"; }

    DataDir data_;
    // The filter variable is removed for each test unless a case sets it.
    ScopedEnv filter_{main::LOG_FILTER_ENV, std::nullopt};
};

TEST_F(Logging, WritesFormattedLinesIntoAPrivateFileOfTheDataDirectory) {
    // Under umask 022 a new file would get 0644 and a folder 0755, so the 0600 and 0700 checked
    // below must come from the logging code itself.
    test::ScopedUmask umask(022);
    // Removing the data directory makes the launch create it and its subfolders.
    fs::remove_all(data_.path());
    EXPECT_LAUNCH_OK({
        FENWA_INFO("fenwa_music", "starting Fenwa Music", log::text("version", "1.0.0"));
        FENWA_DEBUG("fenwa_music::db", "not shown");
        FENWA_WARN("fenwa_music::scan", "skipped", log::text("path", R"(C:\Music\a.mp3)"),
                   log::display("error", "I/O error: gone"));
    });

    EXPECT_EQ(mode_of(log_file()), 0600u);
    for (const auto& dir : {data_.path(), data_ / "logs", data_ / "artwork", data_ / "agent"})
        EXPECT_EQ(mode_of(dir), 0700u) << dir;

    auto text = read_file(log_file());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    auto lines = lines_of(text);
    // The DEBUG line falls below the default INFO level, so only two lines are written.
    ASSERT_EQ(lines.size(), 2u) << text;
    // UTC time with microseconds, followed by two spaces before the level.
    const std::string stamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)";
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(stamp + R"(  INFO fenwa_music: starting Fenwa Music version="1\.0\.0")")))
        << lines[0];
    // A text value is quoted, with its backslashes doubled, while a display value is written bare.
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(stamp + R"(  WARN fenwa_music::scan: skipped )"
                                     R"(path="C:\\\\Music\\\\a\.mp3" error=I/O error: gone)")))
        << lines[1];
}

TEST_F(Logging, AppendsAcrossLaunches) {
    EXPECT_LAUNCH_OK(FENWA_INFO("fenwa_music", "first"));
    EXPECT_LAUNCH_OK(FENWA_INFO("fenwa_music", "second"));
    auto lines = lines_of(read_file(log_file()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("first"), std::string::npos);
    EXPECT_NE(lines[1].find("second"), std::string::npos);
}

TEST_F(Logging, TheLevelFilterComesFromTheEnvironmentWithInfoAsFallback) {
    struct Case {
        std::optional<std::string> filter;
        bool debug_shown;
        bool info_shown;
    };
    // Unset, empty, unparsable or naming an unknown level, the filter falls back to info;
    // "warn,fenwa_music::db=debug" hides info lines yet shows debug for the db target.
    const Case cases[] = {
        {std::nullopt, false, true},
        {"", false, true},
        {"very loud!", false, true},
        {"fenwa_music=chatty", false, true},
        {"debug", true, true},
        {"warn", false, false},
        {"warn,fenwa_music::db=debug", true, false},
    };
    for (const auto& c : cases) {
        fs::remove(log_file());
        ScopedEnv filter(main::LOG_FILTER_ENV, c.filter);
        EXPECT_LAUNCH_OK({
            FENWA_DEBUG("fenwa_music::db", "debug line");
            FENWA_INFO("fenwa_music::scan", "info line");
            FENWA_ERROR("fenwa_music::paths", "error line");
        });
        auto text = read_file(log_file());
        auto label = c.filter.value_or("(unset)");
        EXPECT_EQ(text.find("debug line") != std::string::npos, c.debug_shown) << label;
        EXPECT_EQ(text.find("info line") != std::string::npos, c.info_shown) << label;
        // The error line shows up under every filter.
        EXPECT_NE(text.find("error line"), std::string::npos) << label;
    }
}

TEST_F(Logging, ALogOverFiveMebibytesIsMovedAsideAtStart) {
    struct Case {
        std::uint64_t size;
        bool rotated;
    };
    // The boundary: a log of exactly five mebibytes is kept, and one byte more is rotated.
    for (auto c : {Case{FIVE_MIB, false}, Case{FIVE_MIB + 1, true}}) {
        fs::create_directories(data_ / "logs");
        // A previous old log shows whether rotation replaces it.
        write_file(old_log_file(), "previous old log");
        write_file(log_file(), std::string(c.size, 'x'));

        EXPECT_LAUNCH_OK(FENWA_INFO("fenwa_music", "after start"));

        if (c.rotated) {
            // Rotation replaces the old log with the current one, and the new log holds only this
            // launch's line.
            EXPECT_EQ(fs::file_size(old_log_file()), c.size);
            auto lines = lines_of(read_file(log_file()));
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("after start"), std::string::npos);
        } else {
            EXPECT_EQ(read_file(old_log_file()), "previous old log");
            EXPECT_GT(fs::file_size(log_file()), c.size);
        }
    }
}

TEST_F(Logging, RotationLeavesSmallOrMissingLogsAlone) {
    TempDir tmp;
    // Neither a missing folder nor an empty one gets anything created in it.
    rotate_if_large(tmp / "nowhere");
    rotate_if_large(tmp.path());
    EXPECT_TRUE(test::list_names(tmp.path()).empty());

    // The size is read through a link.
    write_file(tmp / "big", std::string(FIVE_MIB + 1, 'b'));
    fs::create_symlink(tmp / "big", tmp / "fenwa-music.log");
    rotate_if_large(tmp.path());
    // The link itself is renamed, not the file it points to.
    EXPECT_TRUE(fs::is_symlink(tmp / "fenwa-music.old.log"));
    EXPECT_FALSE(fs::exists(tmp / "fenwa-music.log"));
}

TEST_F(Logging, FallsBackToStandardErrorWhenTheLogCannotBeOpened) {
    // The data directory is a file, so no logs folder can be made under it.
    fs::remove_all(data_.path());
    write_file(data_.path(), "in the way");
    // The open error comes first, then log lines carry on in the usual format on standard error.
    EXPECT_EXIT(launch([] { FENWA_INFO("fenwa_music", "still running", log::num("n", 1)); }),
                ::testing::ExitedWithCode(0),
                "^Fenwa Music couldn't open its log: Not a directory \\(os error 20\\)\n"
                "[0-9T:.Z-]+  INFO fenwa_music: still running n=1\n$");
    fs::remove(data_.path());
    fs::create_directory(data_.path());
}

TEST_F(Logging, FallsBackToStandardErrorForAnUnwritableDataDirectory) {
    // The logs folder can't be made, so the second open fails as the first did.
    fs::permissions(data_.path(), fs::perms(0500));
    EXPECT_EXIT(launch([] { FENWA_WARN("fenwa_music", "on stderr"); }, true),
                ::testing::ExitedWithCode(0),
                "^Fenwa Music couldn't open its log: No such file or directory \\(os error 2\\)\n.*"
                "WARN fenwa_music: on stderr\n");
}

// Runs in a death-test child; the second call must end it with the fatal message that names the
// double installation.
TEST_F(Logging, ASecondInstallationIsAFatalError) {
    EXPECT_DEATH(
        {
            auto first = main::init_logging();
            auto second = main::init_logging();
        },
        "Fenwa Music ran into a problem and needs to close.\n.*installed twice");
}

} // namespace
} // namespace fenwa::logging
