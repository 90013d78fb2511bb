/*
 * Tests fsutil::read_capped, which reads a whole file into bytes only when the file holds no more
 * than the given limit. The cases cover the boundary where size equals the limit, a limit too
 * large to accept at all, and files whose reported size is wrong. They also check that errors from
 * opening come back with their kind, and that paths which are not regular files are refused
 * without blocking.
 */
#include "fsutil/fsutil.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::fsutil {
namespace {

using test::TempDir;
using test::write_file;

// This is the largest 64-bit value; read_capped refuses it as a limit, while one less is accepted.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

TEST(ReadCapped, TakesFilesUpToTheLimitAndRefusesOneByteMore) {
    TempDir tmp;
    struct Case {
        std::size_t size;
        std::uint64_t limit;
        bool fits;
    };
    // Each case gives a size, a limit and whether the file fits. Equal size and limit succeeds,
    // one byte over fails (for example 257 bytes against 256), and a zero limit still takes an
    // empty file.
    for (auto c : {Case{0, 0, true}, Case{0, 10, true}, Case{1, 0, false}, Case{256, 256, true},
                   Case{257, 256, false}, Case{100'000, 99'999, false},
                   Case{100'000, 100'000, true}, Case{10, U64_MAX - 1, true}}) {
        std::string content(c.size, 'a');
        // Cycling through a to z means a shifted or reordered byte shows up in the comparison.
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>('a' + i % 26);
        // The name includes both size and limit, so each case writes its own file.
        auto path = tmp / ("f" + std::to_string(c.size) + "_" + std::to_string(c.limit));
        write_file(path, content);

        auto result = read_capped(path, c.limit);
        if (c.fits) {
            ASSERT_TRUE(result) << c.size << "/" << c.limit << ": " << result.error().to_string();
            EXPECT_EQ(std::string(result->begin(), result->end()), content);
        } else {
            ASSERT_FALSE(result) << c.size << "/" << c.limit;
            EXPECT_EQ(result.error().kind, IoError::Kind::InvalidData);
            // A refusal is InvalidData with a fixed message that does not name the file.
            EXPECT_EQ(result.error().to_string(), "file exceeds the supported size");
        }
    }
}

TEST(ReadCapped, TheLargestLimitIsRefusedBeforeAnythingIsOpened) {
    TempDir tmp;
    write_file(tmp / "small", "x");
    // A missing file also fails with InvalidInput rather than NotFound, which shows that the limit
    // is checked before the path is opened.
    for (const auto& path : {tmp / "small", tmp / "missing"}) {
        auto result = read_capped(path, U64_MAX);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, IoError::Kind::InvalidInput);
        EXPECT_EQ(result.error().to_string(), "file limit is too large");
    }
}

TEST(ReadCapped, AFileLargerThanItsReportedSizeIsStillCapped) {
    // /proc files report a size of 0 and then deliver their text, like a file that grew after
    // its size was taken.
    auto capped = read_capped("/proc/self/status", 16);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().kind, IoError::Kind::InvalidData);
    EXPECT_EQ(capped.error().to_string(), "file exceeds the supported size");

    // With a 1 MiB limit the same file reads in full, so the failure above comes from the cap and
    // not from reading /proc.
    auto whole = read_capped("/proc/self/status", 1 << 20);
    ASSERT_TRUE(whole);
    EXPECT_NE(std::string(whole->begin(), whole->end()).find("VmRSS"), std::string::npos);
}

TEST(ReadCapped, OpenErrorsComeBackUnchanged) {
    TempDir tmp;
    auto missing = read_capped(tmp / "missing", 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoError::Kind::NotFound);

    auto folder = read_capped(tmp.path(), 100);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, IoError::Kind::IsADirectory);

    write_file(tmp / "locked", "x");
    std::filesystem::permissions(tmp / "locked", std::filesystem::perms::none);
    test::NoFileOverride as_a_user;
    auto denied = read_capped(tmp / "locked", 100);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind, IoError::Kind::PermissionDenied);
}

TEST(ReadCapped, OnlyRegularFilesAreReadAndNothingWaits) {
    TempDir tmp;
    const auto pipe = tmp / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A pipe without a writer would hold a plain open for ever; /dev/zero never ends and
    // /dev/null looks like an empty file.
    for (const auto& path :
         {pipe, std::filesystem::path("/dev/zero"), std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(path);
        // The read runs on another thread, so a blocking open is caught by the timeout instead of
        // freezing the test.
        auto done = std::async(std::launch::async, [&] { return read_capped(path, 1 << 20); });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the waiting open go, so that the failure ends the test instead of hanging it.
            ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK));
            done.wait();
            ADD_FAILURE() << "the read waited";
            continue;
        }
        auto result = done.get();
        // All three paths must be refused with InvalidInput and the same message.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, IoError::Kind::InvalidInput);
        EXPECT_EQ(result.error().to_string(), "not a regular file");
    }
}

} // namespace
} // namespace fenwa::fsutil
