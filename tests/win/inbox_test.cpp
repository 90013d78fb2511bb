// The running player's inbox: what a second launch leaves in "open-files" and "open-files.txt"
// is taken once, in name order, and every claimed file is gone afterwards whatever it held.

#include "win/inbox.hpp"

#include "paths/paths.hpp"
#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

namespace fenwa::win {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

class Inbox : public ::testing::Test {
protected:
    // Creates the inbox folder inside the test data directory with read, write and search for the
    // owner only.
    void SetUp() override {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    void drop(const std::string& name, std::string_view content) {
        test::write_file(folder / name, content);
    }

    test::DataDir data;
    fs::path folder = data / "open-files";
};

TEST_F(Inbox, FilesAreTakenInNameOrderAndDeleted) {
    // a.json is taken before b.json by name and the text file's lines come last; around each line
    // spaces, tabs and carriage returns are trimmed and blank lines skipped.
    drop("b.json", R"(["/music/b1.flac", "/music/b2.flac"])");
    drop("a.json", " [ \"/music/a.mp3\" ] \n");
    test::write_file(data / "open-files.txt", "  /music/t1.ogg \r\n\r\n\t\n/music/t2.ogg\r\n");
    EXPECT_EQ(take_forwarded_paths(), (Paths{"/music/a.mp3", "/music/b1.flac", "/music/b2.flac",
                                             "/music/t1.ogg", "/music/t2.ogg"}));
    EXPECT_TRUE(test::list_names(folder).empty());
    EXPECT_FALSE(fs::exists(data / "open-files.txt"));
    // Only the emptied inbox folder remains in the data directory, so no claimed copies are left
    // behind.
    EXPECT_TRUE(test::list_names(data.path()) == std::vector<std::string>{"open-files"});
    // A second call finds nothing, since every source was deleted.
    EXPECT_TRUE(take_forwarded_paths().empty());
}

TEST_F(Inbox, OtherNamesStayUntouched) {
    // Only names ending in lowercase ".json" with something before the suffix are taken; these
    // three stay in place unread.
    drop("upper.JSON", R"(["/x"])");
    drop("half.json.tmp", R"(["/y"])");
    drop(".json", R"(["/z"])");
    EXPECT_TRUE(take_forwarded_paths().empty());
    EXPECT_EQ(test::list_names(folder), (std::vector<std::string>{".json", "half.json.tmp",
                                                                   "upper.JSON"}));
}

TEST_F(Inbox, ContentThatIsNotAListOfPathsIsDroppedWithItsFile) {
    // Six inputs of the wrong shape: an object, a number, a list holding a non-string, trailing
    // text, an empty file and bytes that are not valid text.
    const std::vector<std::string> bad{R"({"paths": ["/a"]})", "42", R"(["/a", 2])",
                                       R"(["/a"] trailing)", "", "\xff\xfe[]"};
    for (std::size_t i = 0; i < bad.size(); ++i)
        drop("bad" + std::to_string(i) + ".json", bad[i]);
    drop("z-good.json", R"(["/music/ok.flac"])");
    log::Capture capture;
    EXPECT_EQ(take_forwarded_paths(), Paths{"/music/ok.flac"});
    EXPECT_TRUE(test::list_names(folder).empty());
    // One warning per bad file, while the good file sorted after them still delivers its path.
    EXPECT_EQ(capture.count({"WARN", "not a list of paths"}), bad.size());
}

// Someone who can write into the data directory must not be able to feed the player through
// a link, a file too large to be a hand-over, or a folder of their own.
TEST_F(Inbox, PlantedLinksAndHugeFilesAreNotRead) {
    const fs::path secret = data / "secret.json";
    test::write_file(secret, R"(["/from/the/link"])");
    // The link points at a file outside the inbox that holds a valid list.
    fs::create_symlink(secret, folder / "link.json");
    {
        int fd = ::open((folder / "huge.json").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // 1 << 20 is 1048576, so the file is one byte over a mebibyte.
        ASSERT_EQ(::ftruncate(fd, (1 << 20) + 1), 0);
        ::close(fd);
    }
    log::Capture capture;
    EXPECT_TRUE(take_forwarded_paths().empty());
    EXPECT_TRUE(test::list_names(folder).empty());
    EXPECT_EQ(test::read_file(secret), R"(["/from/the/link"])");
    // Both planted entries are removed without being followed or read, each with its own warning,
    // and the link's target keeps its content.
    EXPECT_EQ(capture.count({"WARN", "could not be read"}), 2u);
}

TEST_F(Inbox, AFolderThatIsALinkIsNotRead) {
    fs::remove(folder);
    test::TempDir elsewhere;
    test::write_file(elsewhere / "x.json", R"(["/x"])");
    // The inbox itself becomes a link to another folder that holds a valid file.
    fs::create_directory_symlink(elsewhere.path(), folder);
    EXPECT_TRUE(take_forwarded_paths().empty());
    EXPECT_TRUE(fs::exists(elsewhere / "x.json"));
}

TEST(InboxNames, ClaimNamesNeverEndInJson) {
    const auto claim = claim_forwarded_file("/data/open-files/launch.tmpAbc123.json");
    EXPECT_EQ(claim.parent_path(), fs::path("/data/open-files"));
    // A claim keeps the original name and appends ".take.", this process id, a 19-digit number and
    // ".tmp", so it no longer ends in ".json" and a later scan won't take it again.
    EXPECT_TRUE(std::regex_match(
        claim.filename().string(),
        std::regex("launch\\.tmpAbc123\\.json\\.take\\." + std::to_string(::getpid()) +
                   "\\.[0-9]{19}\\.tmp")))
        << claim;
    const auto odd = claim_forwarded_file(fs::path("/data/open-files") / "\xff.json");
    // A name that is not valid UTF-8 is not copied into the claim, which is named from the folder
    // instead.
    EXPECT_TRUE(odd.filename().string().starts_with("open-files.take.")) << odd;
}

TEST(HwndFile, HoldsTheWindowAndTheProcess) {
    test::DataDir data;
    // After a zero window no file exists.
    write_hwnd_file(0);
    EXPECT_FALSE(fs::exists(paths::hwnd_file()));
    write_hwnd_file(0x3a00007);
    // 0x3a00007 is 60817415 in decimal; the file holds the window and the process id separated by
    // a colon.
    EXPECT_EQ(test::read_file(paths::hwnd_file()), "60817415:" + std::to_string(::getpid()));
}

} // namespace
} // namespace fenwa::win
