/*
 * Tests the app's scan handling. start_scan starts a scan, or queues its roots while another runs.
 * drain_scan_events reads the running scan's event channel and turns the Finished summary into
 * toasts. It then starts the queued roots and, after that scan, the pending playlist imports and
 * plays. rescan_all gathers the folders and the loose songs. Tests use real scans of tone files or
 * fake scans fed through a channel, and rig.scans->spawned records the root list of each scan
 * started.
 */
#include "app/scans.hpp"

#include "app/refresh.hpp"
#include "db/lists.hpp"
#include "db/scan_writes.hpp"
#include "scan_fixture.hpp"

namespace fenwa::test {
namespace {

using ScansTest = ScanTest;

// The first scan finds three files. A quiet rescan that changes nothing raises no toast, while a
// non-quiet one says the library is up to date.
TEST_F(ScansTest, ScanAddsSongsAndAQuietScanOfNothingSaysNothing) {
    auto dir = music_folder(3);
    app::start_scan(app(), {dir}, false);
    EXPECT_EQ(app().scan_status, std::optional<std::string>("Looking for music\u2026"));
    until_scan_ends();
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"Added 3 \u00B7 updated 0 \u00B7 removed 0 missing"});
    EXPECT_FALSE(app().scan_status.has_value());

    app().ui.toasts.clear();
    app::start_scan(app(), {dir}, true);
    until_scan_ends();
    EXPECT_TRUE(toast_texts().empty());
    app::start_scan(app(), {dir}, false);
    until_scan_ends();
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Your library is already up to date"});
}

TEST_F(ScansTest, RootsWaitSortedAndOnceWhileAScanRuns) {
    auto running = fake_scan();
    // While the fake scan runs, roots from both calls are merged, sorted and kept once each. Every
    // call toasts, and no scan is spawned.
    app::start_scan(app(), {"/m/b", "/m/a"}, false);
    app::start_scan(app(), {"/m/b", "/m/a/x"}, false);
    EXPECT_EQ(app().queued_scan_roots, (std::vector<fs::path>{"/m/a", "/m/a/x", "/m/b"}));
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Music queued for the next scan",
                                                       "Music queued for the next scan"}));
    EXPECT_TRUE(rig.scans->spawned.empty());
}

TEST_F(ScansTest, QueuedRootsThenImportsThenPlays) {
    auto dir = music_folder(3);
    auto running = fake_scan();
    app().queued_scan_roots = {dir};
    app().pending_playlist_imports.push_back(
        app::PendingPlaylistImport{"Mix", {dir / "song2.wav", dir / "song0.wav", "/nowhere.wav"}});
    app().pending_play_paths = {dir / "song1.wav"};
    // Finishing the fake scan spawns exactly one scan for the queued roots. The import and the
    // play stay pending until that scan ends.
    running.send(ScanEvent{ScanEvent::Finished{}});
    app::drain_scan_events(app());
    // The queued roots start first; the imports and plays wait for that scan.
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    EXPECT_EQ(rig.scans->spawned[0], std::vector<fs::path>{dir});
    EXPECT_EQ(app().pending_playlist_imports.size(), 1u);
    until_scan_ends();

    // The import keeps the two scanned files and skips the missing path. It opens the new playlist
    // and toasts "Imported Mix: 2 songs", and the pending play then starts song1.
    auto lists = *db::list_playlists(app().db);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].name, "Mix");
    EXPECT_EQ(lists[0].track_count, 2u);
    EXPECT_EQ(app().ui.view, (View{View::Playlist{lists[0].id}}));
    auto texts = toast_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Imported Mix: 2 songs"), texts.end());
    ASSERT_TRUE(app().now_playing.has_value());
    EXPECT_EQ(app().now_playing->path.filename(), "song1.wav");
    EXPECT_TRUE(app().pending_play_paths.empty());
}

TEST_F(ScansTest, ScanChannelClosingWithoutAnEndCountsAsFailed) {
    auto dir = music_folder(1);
    ASSERT_TRUE(db::add_folder(app().db, dir));
    {
        // The sender is dropped after Started, closing the channel with neither Finished nor
        // Failed.
        auto running = fake_scan();
        running.send(ScanEvent{ScanEvent::Started{1}});
    }
    app().queued_scan_roots = {dir};
    app::drain_scan_events(app());
    // A channel that closes early is reported as a failed scan, and the queued roots still start a
    // new scan.
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"The library scan stopped unexpectedly. Please try again."});
    // The queued work carries on.
    EXPECT_EQ(rig.scans->spawned.size(), 1u);
    until_scan_ends();
}

TEST_F(ScansTest, FinishedSummaryTexts) {
    auto running = fake_scan();
    ScanSummary s;
    s.unreadable = 1;
    // A summary with nothing added still reports up to date, plus the singular unreadable notice.
    running.send(ScanEvent{ScanEvent::Finished{s}});
    app::drain_scan_events(app());
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{
                                 "Your library is already up to date",
                                 "1 file or folder could not be read; reconnect and rescan."}));
    app().ui.toasts.clear();
    auto again = fake_scan();
    s.unreadable = 2;
    s.added = 4;
    again.send(ScanEvent{ScanEvent::Finished{s}});
    // The Failed sent after Finished is never shown. The channel is released once Finished is
    // handled, so the second batch gives only the added count and the plural notice.
    again.send(ScanEvent{ScanEvent::Failed{"never seen"}});
    app::drain_scan_events(app());
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{
                                 "Added 4 \u00B7 updated 0 \u00B7 removed 0 missing",
                                 "2 files or folders could not be read; reconnect and rescan."}));
    EXPECT_FALSE(app().scan_events.has_value());
}

// The scan takes the registered folder plus each song outside every folder, in sorted path order.
// song0 lies inside the folder, so it is not listed on its own.
TEST_F(ScansTest, RescanAllScansEveryFolderAndEverySongAddedOnItsOwn) {
    auto dir = music_folder(1, "b");
    ASSERT_TRUE(db::add_folder(app().db, dir));
    rig.add_track(dir / "song0.wav", "Inside");
    rig.add_track(rig.data / "a.wav", "Loose");
    rig.add_track(rig.data / "c" / "d.wav", "Loose too");
    app::rescan_all(app(), false);
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    EXPECT_EQ(rig.scans->spawned[0],
              (std::vector<fs::path>{rig.data / "a.wav", dir, rig.data / "c" / "d.wav"}));
    until_scan_ends();
}

TEST_F(ScansTest, RescanAllNeedsSomethingToScan) {
    // With no folders or songs, the quiet call is silent and the non-quiet call asks for music
    // first.
    app::rescan_all(app(), true);
    EXPECT_TRUE(toast_texts().empty());
    app::rescan_all(app(), false);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Add music files or a folder first."});
}

} // namespace
} // namespace fenwa::test
