/*
 * Tests app::open_paths, which sorts the paths it is given into library folders, loose audio files
 * and M3U playlists, and app::is_playlist_file, which decides which file names count as playlists.
 * Each test writes files under the rig's data directory, calls open_paths, then checks the fake
 * scan spawner, the folder list, the watcher roots, the pending imports and the toasts.
 * until_scan_ends lets the spawned scan finish, because playlist imports and pending plays wait
 * for the scan that covers their entries. The table test at the end pins down the file-name rules
 * that the other tests rely on.
 */
#include "app/open_paths.hpp"

#include "db/lists.hpp"
#include "db/playlists.hpp"
#include "scan_fixture.hpp"

#include <fstream>

namespace fenwa::test {
namespace {

// Builds on ScanTest for the rig, the music folders, the tone files and until_scan_ends, and adds
// helpers for writing playlists and for comparing path lists.
class OpenPathsTest : public ScanTest {
protected:
    // "name" in the data directory, listing `entries` one per line.
    fs::path playlist(const std::string& name, const std::vector<std::string>& entries) {
        fs::path file = rig.data / name;
        // Binary mode keeps each "\n" exactly as written, so the playlist has the same bytes on
        // every platform.
        std::ofstream out(file, std::ios::binary);
        for (auto& e : entries)
            out << e << "\n";
        return file;
    }
    // Takes the vector by value and returns it sorted, so an expected list can be written in any
    // order and still match a sorted result.
    std::vector<fs::path> sorted(std::vector<fs::path> p) {
        std::sort(p.begin(), p.end());
        return p;
    }
};

TEST_F(OpenPathsTest, FolderFileAndPlaylistInOneScanThenTheImportOpens) {
    auto folder = music_folder(2);
    auto mix = music_folder(3, "mix");
    auto solo = rig.data / "solo.wav";
    fs::copy_file(tone_file(1.0, 900), solo);
    // The entries mix relative paths, which resolve against the playlist's directory, an #EXTINF
    // line that is not a track, and an absolute path. The upper-case ".M3U" also checks that the
    // extension match ignores case.
    auto m3u = playlist("Mix.M3U", {"mix/song0.wav", "#EXTINF:1,x", "mix/song1.wav",
                                    (mix / "song2.wav").string()});

    app::open_paths(app(), {folder, solo, m3u});
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    // A single scan gets the folder, the loose file and then the three playlist entries in
    // playlist order. The mix folder itself is never a root.
    EXPECT_EQ(rig.scans->spawned[0], (std::vector<fs::path>{folder, solo, mix / "song0.wav",
                                                            mix / "song1.wav", mix / "song2.wav"}));
    // Only the opened folder becomes a library folder. The loose file and the playlist's own
    // directory do not.
    auto folders = *db::list_folders(app().db);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].path, folder);
    // The new folder is watched.
    EXPECT_EQ(rig.watcher->roots, std::vector<fs::path>{folder});

    until_scan_ends();
    auto lists = *db::list_playlists(app().db);
    ASSERT_EQ(lists.size(), 1u);
    // The playlist is named after the file stem, without its extension.
    EXPECT_EQ(lists[0].name, "Mix");
    EXPECT_EQ(lists[0].track_count, 3u);
    EXPECT_EQ(app().ui.view, (View{View::Playlist{lists[0].id}}));
    // 6 added = 2 songs in the folder + 1 loose file + 3 playlist songs. The import toast follows
    // once the scan has ended.
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{
                                 "Added 6 \u00B7 updated 0 \u00B7 removed 0 missing",
                                 "Imported Mix: 3 songs"}));
}

TEST_F(OpenPathsTest, WhileAScanRunsRootsWaitSortedThenImportsThenPlays) {
    auto b = music_folder(1, "b");
    auto a = music_folder(2, "a");
    auto m3u = playlist("Two.m3u8", {"a/song1.wav", "b/song0.wav"});
    // A scan is already running, so open_paths must queue its roots instead of spawning a new
    // scan.
    auto running = fake_scan();

    app::open_paths(app(), {b, m3u});
    // b is opened in both calls, but the expected queue lists it once, so repeated roots are
    // merged.
    app::open_paths(app(), {a, b});
    app().pending_play_paths = {a / "song0.wav"};
    // The queued roots are kept sorted, and the playlist's relative entries are already resolved
    // against rig.data.
    EXPECT_EQ(app().queued_scan_roots,
              sorted({a, b, rig.data / "a/song1.wav", rig.data / "b/song0.wav"}));
    EXPECT_TRUE(rig.scans->spawned.empty());

    running.send(ScanEvent{ScanEvent::Finished{}});
    // Draining the Finished event spawns exactly one scan with every queued root and empties the
    // queue.
    app::drain_scan_events(app());
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    EXPECT_TRUE(app().queued_scan_roots.empty());
    // The import and the play wait for the queued scan.
    EXPECT_EQ(app().pending_playlist_imports.size(), 1u);
    EXPECT_FALSE(app().now_playing.has_value());

    until_scan_ends();
    auto lists = *db::list_playlists(app().db);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].track_count, 2u);
    ASSERT_TRUE(app().now_playing.has_value());
    EXPECT_EQ(app().now_playing->path, a / "song0.wav");
}

// notes.txt is not audio, missing.flac.gone does not exist, and ".m3u" has no stem, so the table
// below does not count it as a playlist.
TEST_F(OpenPathsTest, NothingUsableIsSaidOnceAndScansNothing) {
    std::ofstream(rig.data / "notes.txt") << "hello";
    playlist(".m3u", {"x.wav"});
    app::open_paths(app(), {rig.data / "notes.txt", rig.data / "missing.flac.gone",
                            rig.data / ".m3u"});
    // All three unusable paths produce one toast between them, not one each.
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Nothing there that Fenwa Music can play."});
    EXPECT_TRUE(rig.scans->spawned.empty());
    // No folder_watcher journal entries means no folder was added or watched.
    EXPECT_TRUE(rig.journal->with_prefix("folder_watcher.").empty());
}

TEST_F(OpenPathsTest, APlaylistOfNoAudioStillWaitsToBeImported) {
    auto m3u = playlist("Notes.m3u", {"readme.txt", "cover.jpg"});
    app::open_paths(app(), {m3u});
    EXPECT_TRUE(toast_texts().empty());
    ASSERT_EQ(app().pending_playlist_imports.size(), 1u);
    EXPECT_EQ(app().pending_playlist_imports[0].name, "Notes");
    // The entries are kept as paths resolved against the playlist's directory, even though neither
    // one is audio.
    EXPECT_EQ(app().pending_playlist_imports[0].paths,
              (std::vector<fs::path>{rig.data / "readme.txt", rig.data / "cover.jpg"}));
    until_scan_ends();
    auto lists = *db::list_playlists(app().db);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].track_count, 0u);
    // The import still runs after the scan and reports zero songs.
    EXPECT_EQ(last_toast(), "Imported Notes: 0 songs");
}

TEST_F(OpenPathsTest, AnUnreadablePlaylistIsReportedAndTheRestOpens) {
    fs::path bad = rig.data / "Bad.m3u";
    // The explicit length of 8 keeps the embedded NUL byte and the text after it in the file.
    std::ofstream(bad, std::ios::binary) << std::string("a\0b.wav\n", 8);
    auto solo = rig.data / "solo.wav";
    fs::copy_file(tone_file(1.0, 901), solo);
    // The bad playlist comes first, so this checks that one failure does not stop the paths after
    // it.
    app::open_paths(app(), {bad, solo});
    // The failed playlist gives exactly one error toast and no pending import, while the loose
    // file is still scanned on its own.
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_EQ(app().ui.toasts[0].kind, ui::ToastKind::Error);
    EXPECT_TRUE(app().pending_playlist_imports.empty());
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    EXPECT_EQ(rig.scans->spawned[0], std::vector<fs::path>{solo});
    until_scan_ends();
}

// A playlist needs a ".m3u" or ".m3u8" last extension in any case and a non-empty stem. "..", a
// bare "m3u", a trailing ".txt", a shorter ".m3" and a trailing slash are all rejected.
TEST(PlaylistFileName, Extensions) {
    struct Case {
        const char* path;
        bool playlist;
    };
    for (auto [path, playlist] : std::initializer_list<Case>{{"/m/Mix.M3U", true},
                                                             {"/m/a.m3u8", true},
                                                             {"/m/a.M3u8", true},
                                                             {"/m/a.b.m3u", true},
                                                             {"/m/.m3u", false},
                                                             {"/m/..", false},
                                                             {"/m/m3u", false},
                                                             {"/m/a.m3u.txt", false},
                                                             {"/m/a.m3", false},
                                                             {"/m/", false}})
        EXPECT_EQ(app::is_playlist_file(path), playlist) << path;
}

} // namespace
} // namespace fenwa::test
