/*
 * Tests fsutil::write_atomic, which replaces a file's whole content so that a failure leaves the
 * previous file in place. The cases check new and replaced files of any length, creation of
 * missing folders, and bare relative names. They also check the error kind on failure with the old
 * content kept and no temporary file left behind, the mode of the new file under different umasks,
 * and that a symbolic link is replaced rather than followed. has_temp_file detects leftovers by
 * looking for names that begin with .tmp.
 */
#include "fsutil/fsutil.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fenwa::fsutil {
namespace {

namespace fs = std::filesystem;
using test::list_names;
using test::mode_of;
using test::read_file;
using test::TempDir;
using test::write_file;

// Returns true when any name in dir begins with .tmp; rfind at position 0 is a prefix test.
bool has_temp_file(const fs::path& dir) {
    for (const auto& name : list_names(dir))
        if (name.rfind(".tmp", 0) == 0)
            return true;
    return false;
}

// Lets files grow to at most `bytes` while it lives; a longer write fails part-way through, as
// on a full disk.
class FileSizeLimit {
public:
    // Saves the current limit and SIGXFSZ handler, then lowers only the soft limit. SIGXFSZ is
    // ignored because a write past the limit would otherwise end the process; with the signal
    // ignored, the write fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit and handler, so later writes in the test process are not capped.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(WriteAtomic, CreatesOrReplacesTheWholeFile) {
    TempDir tmp;
    struct Case {
        std::string name;
        std::string before; // "" when the target does not exist yet
        std::string content;
    };
    // The cases grow and shrink an existing file, so a replacement that kept old trailing bytes
    // would show up. The binary content includes a zero byte, which the three-argument std::string
    // constructor keeps.
    const Case cases[] = {
        {"new file", "", "{\n  \"volume\": 0.8\n}"},
        {"longer replaces shorter", "short", std::string(100'000, 'x')},
        {"shorter replaces longer", std::string(100'000, 'y'), "tiny"},
        {"empty replaces content", "content", ""},
        {"binary", "", std::string("\0\xff\x01", 3)},
    };
    for (const auto& c : cases) {
        auto target = tmp / (c.name + ".json");
        // An empty before value means the target is not created first.
        if (!c.before.empty())
            write_file(target, c.before);
        auto result = write_atomic(target, c.content);
        ASSERT_TRUE(result) << c.name << ": " << result.error().to_string();
        EXPECT_EQ(read_file(target), c.content) << c.name;
    }
    EXPECT_FALSE(has_temp_file(tmp.path()));

    // A second overload takes a byte vector instead of text.
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(write_atomic(tmp / "bytes.bin", bytes));
    EXPECT_EQ(read_file(tmp / "bytes.bin"), "\x01\x02\x03");
}

TEST(WriteAtomic, MakesMissingFoldersAndHandlesBareNames) {
    TempDir tmp;
    ASSERT_TRUE(write_atomic(tmp / "a/b/c/list.m3u8", "#EXTM3U\n"));
    EXPECT_EQ(read_file(tmp / "a/b/c/list.m3u8"), "#EXTM3U\n");

    test::ScopedCwd cwd(tmp.path());
    ASSERT_TRUE(write_atomic("bare.txt", "here"));
    EXPECT_EQ(read_file(tmp / "bare.txt"), "here");
    ASSERT_TRUE(write_atomic("rel/inner.txt", "there"));
    EXPECT_EQ(read_file(tmp / "rel/inner.txt"), "there");
    EXPECT_FALSE(has_temp_file(tmp.path()));
    EXPECT_FALSE(has_temp_file(tmp / "rel"));
}

TEST(WriteAtomic, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir tmp;
    test::NoFileOverride as_a_user;
    struct Case {
        std::string name;
        std::function<fs::path()> prepare; // returns the target
        std::string content;
        std::optional<std::string> left; // what the target holds afterwards
        fs::path folder;
        IoError::Kind kind;
    };
    std::vector<Case> cases;
    // The 64 KiB content is larger than the 4096-byte size limit that is applied only to this
    // case, so the write fails after it has started. EFBIG maps to the Other kind.
    cases.push_back({"write stops part-way",
                     [&] {
                         write_file(tmp / "half/settings.json", "old settings");
                         return tmp / "half/settings.json";
                     },
                     std::string(64 * 1024, 'n'), "old settings", tmp / "half",
                     IoError::Kind::Other}); // EFBIG
    // The target path is an existing folder with a file inside. The case expects IsADirectory, and
    // after the loop the inner file must be untouched.
    cases.push_back({"target is a folder",
                     [&] {
                         write_file(tmp / "dir/settings.json/inside", "kept");
                         return tmp / "dir/settings.json";
                     },
                     "new", std::nullopt, tmp / "dir", IoError::Kind::IsADirectory});
    cases.push_back({"folder not writable",
                     [&] {
                         write_file(tmp / "ro/session.json", "old session");
                         // Mode 0500 leaves the folder readable and enterable but not writable, so
                         // no temporary file can be created beside the target.
                         fs::permissions(tmp / "ro", fs::perms(0500));
                         return tmp / "ro/session.json";
                     },
                     "new", "old session", tmp / "ro", IoError::Kind::PermissionDenied});
    // The target's parent is a regular file, so neither the folder nor the file can be created.
    cases.push_back({"folder is a file",
                     [&] {
                         write_file(tmp / "plain", "not a folder");
                         return tmp / "plain/x.json";
                     },
                     "new", std::nullopt, tmp.path(), IoError::Kind::NotADirectory});

    for (const auto& c : cases) {
        auto target = c.prepare();
        IoResult<void> result;
        {
            // The limit exists only inside this block, so it is lifted before the checks below
            // read any files.
            std::optional<FileSizeLimit> limit;
            if (c.name == "write stops part-way")
                limit.emplace(4096);
            result = write_atomic(target, c.content);
        }
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().to_string();
        // Cases without a left value have no old content to compare.
        if (c.left) {
            EXPECT_EQ(read_file(target), *c.left) << c.name;
        }
        EXPECT_FALSE(has_temp_file(c.folder)) << c.name;
    }
    EXPECT_EQ(read_file(tmp / "dir/settings.json/inside"), "kept");
    EXPECT_EQ(read_file(tmp / "plain"), "not a folder");
}

TEST(WriteAtomic, TheNewFileHasTheAskedModeNotTheOldOne) {
    TempDir tmp;
    struct Case {
        unsigned umask;
        unsigned mode;
        unsigned expected;
    };
    // The expected mode is the requested mode with the umask bits cleared; for example, 0644 under
    // umask 077 gives 0600. The old file is set to 0666 first, so keeping its mode would fail the
    // check.
    for (auto c : {Case{022, 0600, 0600}, Case{022, 0644, 0644}, Case{0, 0600, 0600},
                   Case{077, 0644, 0600}}) {
        test::ScopedUmask umask(c.umask);
        auto target = tmp / "token";
        write_file(target, "old");
        fs::permissions(target, fs::perms(0666));
        ASSERT_TRUE(write_atomic(target, "secret", c.mode));
        EXPECT_EQ(mode_of(target), c.expected) << std::oct << c.umask << " " << c.mode;
    }
    test::ScopedUmask umask(022);
    // Without a mode argument, the new file gets 0644 under umask 022.
    ASSERT_TRUE(write_atomic(tmp / "default", "x"));
    EXPECT_EQ(mode_of(tmp / "default"), 0644u);
}

TEST(WriteAtomic, ReplacesALinkRatherThanWritingThroughIt) {
    TempDir tmp;
    write_file(tmp / "real.json", "real");
    fs::create_symlink(tmp / "real.json", tmp / "link.json");
    ASSERT_TRUE(write_atomic(tmp / "link.json", "new"));
    // The link itself is replaced by a regular file, and the file it pointed to keeps its content.
    EXPECT_FALSE(fs::is_symlink(tmp / "link.json"));
    EXPECT_EQ(read_file(tmp / "link.json"), "new");
    EXPECT_EQ(read_file(tmp / "real.json"), "real");
}

} // namespace
} // namespace fenwa::fsutil
