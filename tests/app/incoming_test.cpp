/*
 * Tests how paths handed over from elsewhere are taken in: JSON lists left in the data folder's
 * open-files inbox, lines in an open-files.txt file, and files dropped on the window. poll_inbox
 * claims every hand-over it accepts, removes it, queues the named songs to play and starts one
 * scan over the named folders and files. It also raises the window. The first test plants decoys
 * beside real hand-overs to pin down which names count, the order they are read in, and what is
 * left on disk afterwards.
 */
#include "app/incoming.hpp"

#include "paths/paths.hpp"
#include "scan_fixture.hpp"
#include "util/log.hpp"

#include <sys/stat.h>

namespace fenwa::test {
namespace {

class IncomingTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        fs::create_directory(inbox);
        // The inbox is made owner-only, replacing whatever mode it was created with, before any
        // hand-over is written into it.
        fs::permissions(inbox, fs::perms::owner_all, fs::perm_options::replace);
    }
    // Builds a JSON array of quoted paths with no escaping, so it only suits paths free of quotes
    // and backslashes; the size test skips the comma for the first item, e.g. {"/d/a.wav",
    // "/d/b.wav"} gives ["/d/a.wav", "/d/b.wav"].
    std::string json_list(const std::vector<fs::path>& paths) {
        std::string out = "[";
        for (auto& p : paths)
            out += (out.size() > 1 ? ", \"" : "\"") + p.string() + "\"";
        return out + "]";
    }
    fs::path inbox = rig.data / "open-files";
};

TEST_F(IncomingTest, ForwardedPathsOpenInClaimOrderAndTheirSongsPlay) {
    auto folder = music_folder(2, "m");
    auto song = [&](const char* name, int hz) {
        fs::path p = rig.data / name;
        fs::copy_file(tone_file(1.0, hz), p);
        return p;
    };
    auto first = song("first.wav", 700), second = song("second.wav", 710),
         third = song("third.wav", 720);
    // b.json is written before a.json, yet first (from a.json) is expected to play before second,
    // so claim order follows the names rather than the order of writing.
    write_file(inbox / "b.json", json_list({second}));
    // Spaces and a newline around the array's items must still parse.
    write_file(inbox / "a.json", " [ \"" + first.string() + "\" ,\n\"" + folder.string() +
                                     "\" ] ");
    // An object rather than an array is claimed and removed, as the leftover list shows, but
    // contributes no path.
    write_file(inbox / "c.json", "{\"paths\": []}");
    // An upper-case extension is not taken as a hand-over and stays in the inbox untouched.
    write_file(inbox / "D.JSON", json_list({rig.data / "caps.wav"}));
    write_file(inbox / "e.json.tmp", json_list({rig.data / "tmp.wav"}));
    write_file(rig.data / "planted.txt", json_list({rig.data / "planted.wav"}));
    // The link is removed like a claimed file, while its target planted.txt survives and the path
    // inside it is never opened.
    fs::create_symlink(rig.data / "planted.txt", inbox / "f.json");
    // Only the trimmed line counts: the leading spaces, the CR LF and the blank lines add nothing.
    write_file(rig.data / "open-files.txt", "  " + third.string() + " \r\n\r\n\n");

    app::poll_inbox(app(), rig.ctx);
    EXPECT_EQ(app().pending_play_paths, (std::vector<fs::path>{first, second, third}));
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    // The single scan lists the folder before the loose files, which keep their claim order.
    EXPECT_EQ(rig.scans->spawned[0], (std::vector<fs::path>{folder, first, second, third}));
    // The window is made visible and focused exactly once for the whole batch.
    EXPECT_EQ(rig.journal->with_prefix("window."),
              (std::vector<std::string>{"window.visible 1", "window.focus"}));
    // The names that are not hand-overs stay; everything claimed is gone, the link's target
    // untouched.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(inbox))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"D.JSON", "e.json.tmp"}));
    EXPECT_FALSE(fs::exists(rig.data / "open-files.txt"));
    EXPECT_TRUE(fs::exists(rig.data / "planted.txt"));

    // Once the scan finishes, the first queued path is the one playing.
    until_scan_ends();
    ASSERT_TRUE(app().now_playing.has_value());
    EXPECT_EQ(app().now_playing->path, first);
}

TEST_F(IncomingTest, AnEmptyInboxDoesNothing) {
    app::poll_inbox(app(), rig.ctx);
    EXPECT_TRUE(rig.scans->spawned.empty());
    EXPECT_TRUE(rig.journal->with_prefix("window.").empty());
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(IncomingTest, DroppedFilesOpenInOneScan) {
    auto folder = music_folder(1, "dropped");
    auto file = rig.data / "loose.wav";
    fs::copy_file(tone_file(1.0, 730), file);
    // With nothing dropped yet, no scan starts.
    app::open_dropped_files(app(), rig.ctx);
    EXPECT_TRUE(rig.scans->spawned.empty());
    rig.ctx.dropped = {file, folder};
    app::open_dropped_files(app(), rig.ctx);
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    // Dropped as file then folder, the scan still puts the folder first.
    EXPECT_EQ(rig.scans->spawned[0], (std::vector<fs::path>{folder, file}));
    until_scan_ends();
}

} // namespace
} // namespace fenwa::test
