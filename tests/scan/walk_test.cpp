#include "scan/walk.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fenwa {
namespace {

namespace fs = std::filesystem;

struct Walked {
    std::vector<std::string> files;
    std::vector<std::string> errors;
};

Walked walk(const fs::path& root) {
    Walked out;
    scan::walk(root, {
                         .error = [&](const std::string& e) { out.errors.push_back(e); },
                         .file = [&](fs::path f, bool) { out.files.push_back(f.string()); },
                     });
    std::sort(out.files.begin(), out.files.end());
    return out;
}

TEST(ScanWalk, NeverEntersTheSystemTrees) {
    test::TempDir dir;
    test::write_file(dir / "a.mp3", "x");
    for (const char* tree : {"/proc", "/sys", "/dev"})
        fs::create_directory_symlink(tree, dir / (std::string("to") + (tree + 1)));
    fs::create_directory_symlink("/proc/self", dir / "self");

    Walked walked = walk(dir.path());
    EXPECT_EQ(walked.files, (std::vector<std::string>{(dir / "a.mp3").string()}));
    EXPECT_TRUE(walked.errors.empty());

    for (const char* tree : {"/proc", "/sys", "/dev", "/proc/self", "/sys/kernel"}) {
        SCOPED_TRACE(tree);
        Walked root = walk(tree);
        EXPECT_TRUE(root.files.empty());
        EXPECT_TRUE(root.errors.empty());
        EXPECT_TRUE(scan::in_system_tree(tree));
    }
    EXPECT_FALSE(scan::in_system_tree(dir.path()));
}

TEST(ScanWalk, AFileLinkedIntoTheSystemTreesIsPassedOver) {
    test::TempDir dir;
    test::write_file(dir / "a.mp3", "x");
    // Regular files by their type, yet no music: one of them reads the scanner's own memory.
    fs::create_symlink("/proc/self/mem", dir / "mem.mp3");
    fs::create_symlink("/proc/self/status", dir / "status.mp3");
    fs::create_symlink("/sys/kernel/notes", dir / "notes.mp3");

    Walked walked = walk(dir.path());
    EXPECT_EQ(walked.files, (std::vector<std::string>{(dir / "a.mp3").string()}));
    EXPECT_TRUE(walked.errors.empty());

    // Given as the root itself, such a file is passed over as well.
    for (const fs::path& root : {dir / "mem.mp3", fs::path("/proc/self/status")}) {
        SCOPED_TRACE(root);
        Walked alone = walk(root);
        EXPECT_TRUE(alone.files.empty());
        EXPECT_TRUE(alone.errors.empty());
    }
}

TEST(ScanWalk, ALoopIsReportedOnceAndTheWalkGoesOn) {
    test::TempDir dir;
    test::write_file(dir / "top" / "a.mp3", "x");
    test::write_file(dir / "top" / "sub" / "b.mp3", "x");
    fs::create_directory_symlink(dir / "top", dir / "top" / "sub" / "up");
    fs::create_directory_symlink(dir / "top" / "sub", dir / "top" / "sub" / "self");
    fs::create_symlink(dir / "gone", dir / "top" / "dangling.mp3");

    Walked walked = walk(dir / "top");
    EXPECT_EQ(walked.files, (std::vector<std::string>{(dir / "top" / "a.mp3").string(),
                                                      (dir / "top" / "sub" / "b.mp3").string()}));
    ASSERT_EQ(walked.errors.size(), 2u);
    for (const std::string& e : walked.errors)
        EXPECT_NE(e.find("File system loop found"), std::string::npos) << e;
}

TEST(ScanWalk, ARootThatIsGoneIsOneError) {
    test::TempDir dir;
    Walked missing = walk(dir / "absent");
    EXPECT_TRUE(missing.files.empty());
    EXPECT_EQ(missing.errors.size(), 1u);
}

} // namespace
} // namespace fenwa
