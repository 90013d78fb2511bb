/*
 * Tests save_unique, which places a source file in a folder under a given stem plus the source's
 * extension. When a name is taken it adds " (n)" with the first free n and never overwrites. It
 * returns the saved path or an error, falls back to copying where a link can't be made, leaves no
 * partial file when that fails, and stops after MAX_NAME_TRIES taken names.
 */
#include "download/library_import.hpp"

#include "download_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fenwa::download {
namespace {

using namespace test;

// Returns the chosen file name on success or the error's full text, so one comparison covers both.
std::string save_text(const fs::path& source, const fs::path& folder, std::string_view stem) {
    auto saved = save_unique(source, folder, stem);
    return saved ? saved->filename().string() : saved.error().full_text();
}

TEST(SaveUnique, TakesTheFirstFreeNumberAndNeverReplaces) {
    ft::TempDir dir;
    ft::write_file(dir / "work/audio.m4a", "new audio");
    ft::write_file(dir / "Song [id].m4a", "first");
    ft::write_file(dir / "Song [id] (1).m4a", "second");
    // The plain name and (1) are taken, so (2) is chosen. The next checks confirm that neither
    // existing file was touched.
    EXPECT_EQ(save_text(dir / "work/audio.m4a", dir.path(), "Song [id]"), "Song [id] (2).m4a");
    EXPECT_EQ(ft::read_file(dir / "Song [id].m4a"), "first");
    EXPECT_EQ(ft::read_file(dir / "Song [id] (1).m4a"), "second");
    EXPECT_EQ(ft::read_file(dir / "Song [id] (2).m4a"), "new audio");
}

TEST(SaveUnique, CopiesWhereNoLinkCanBeMade) {
    // /dev/shm is a memory file system, so a link from it into the test folder fails.
    ft::TempDir dir;
    // The pid in the folder name keeps concurrent test runs apart.
    const fs::path shm = fs::path("/dev/shm") / ("fenwa-save-" + std::to_string(::getpid()));
    fs::create_directories(shm);
    ft::write_file(shm / "audio.m4a", "audio across volumes");
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(shm.c_str(), &a), 0);
    ASSERT_EQ(::stat(dir.path().c_str(), &b), 0);
    // Without two devices the copy path would not be exercised, so the test stops instead.
    ASSERT_NE(a.st_dev, b.st_dev) << "the test needs two volumes";

    EXPECT_EQ(save_text(shm / "audio.m4a", dir.path(), "Song"), "Song.m4a");
    // The source is still present for the second call, so this copy path leaves the source in
    // place, and the second save takes (1).
    EXPECT_EQ(save_text(shm / "audio.m4a", dir.path(), "Song"), "Song (1).m4a");
    EXPECT_EQ(ft::read_file(dir / "Song (1).m4a"), "audio across volumes");
    // Only the two saved files remain: no temporary file from either copy.
    EXPECT_EQ(ft::list_names(dir.path()), (std::vector<std::string>{"Song (1).m4a", "Song.m4a"}));
    fs::remove_all(shm);
}

TEST(SaveUnique, AFailedCopyLeavesNoTemporaryFile) {
    ft::TempDir dir;
    fs::create_directories(dir / "work/folder-not-file");
    // A folder can't be linked, and reading it as a file fails.
    auto saved = save_unique(dir / "work/folder-not-file", dir.path(), "Song");
    EXPECT_FALSE(saved);
    EXPECT_EQ(ft::list_names(dir.path()), std::vector<std::string>{"work"});
}

TEST(SaveUnique, GivesUpAfterAThousandTakenNames) {
    ft::TempDir dir;
    ft::write_file(dir / "work/audio.m4a", "audio");
    ft::write_file(dir / "Song.m4a", "");
    // The plain name plus (1) through (MAX_NAME_TRIES - 1) make MAX_NAME_TRIES taken names, every
    // name save_unique will try.
    for (int i = 1; i < MAX_NAME_TRIES; ++i)
        ft::write_file(dir / ("Song (" + std::to_string(i) + ").m4a"), "");
    EXPECT_EQ(save_text(dir / "work/audio.m4a", dir.path(), "Song"),
              "Too many files with this title. Choose another folder.");
}

} // namespace
} // namespace fenwa::download
