/*
 * Tests the folder watcher and the rescans it triggers, on the ScanTest fixture with the rig's
 * recording watcher and scan spawner. start_folder_watcher watches the library folders and warns
 * and toasts once when some can't be watched. It keeps or drops the watcher by the setting and by
 * whether a new one starts. rescan_on_file_changes turns watch events into a dirty mark and spawns
 * one scan of all folders after more than two quiet seconds with no scan running. It also starts a
 * periodic quiet rescan while missing songs are removed automatically.
 */
#include "app/watch.hpp"

#include "app/linux_services.hpp"
#include "app/refresh.hpp"
#include "db/scan_writes.hpp"
#include "scan_fixture.hpp"
#include "util/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace fenwa::test {
namespace {

// The single toast shown when any folder can't be watched, however many fail.
constexpr const char* CANT_WATCH = "Fenwa Music can't watch some of your music folders, so new "
                                   "files in them may not appear automatically.";

class WatchTest : public ScanTest {
protected:
    void add_folders(std::initializer_list<const char*> names) {
        // Registers each name as a library folder under the rig's data directory, in the order
        // given.
        for (auto name : names)
            ASSERT_TRUE(db::add_folder(app().db, rig.data / name).has_value());
    }
    // Sends one empty event, as if the watcher had reported a change.
    void change() { ASSERT_TRUE(rig.watcher->events.send(app::WatchEvent{}).has_value()); }
};

TEST_F(WatchTest, EveryFolderIsWatchedAndAFailureIsToldOnce) {
    // Folders are added as c, a, b; the watched roots come back sorted as a and c, with b left
    // out.
    add_folders({"c", "a", "b"});
    rig.watcher->unwatchable = {rig.data / "b"};
    log::Capture logs;
    app::start_folder_watcher(app());
    EXPECT_EQ(rig.watcher->roots, (std::vector<fs::path>{rig.data / "a", rig.data / "c"}));
    // One warning line names the folder b; the pattern ends with a quote, so it matches only the
    // path ending in /b.
    EXPECT_EQ(logs.count({"WARN", "couldn't watch folder", "can't watch", "/b\""}), 1u);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{CANT_WATCH});
    EXPECT_TRUE(app().folder_watcher && app().watch_events);
}

TEST_F(WatchTest, NoFoldersStillGivesAWatcherAndNoToast) {
    app::start_folder_watcher(app());
    EXPECT_TRUE(app().folder_watcher && app().watch_events);
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(WatchTest, TurningWatchingOffDropsTheWatcherQuietly) {
    app::start_folder_watcher(app());
    // The second call, with watching off, drops the watcher and its event channel; the journal
    // records just that one drop and no toast appears.
    app().settings.watch_folders = false;
    rig.journal->clear();
    app::start_folder_watcher(app());
    EXPECT_FALSE(app().folder_watcher || app().watch_events);
    EXPECT_EQ(rig.journal->entries(), std::vector<std::string>{"drop folder_watch"});
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(WatchTest, AWatcherThatCantStartLeavesTheRunningOne) {
    add_folders({"a"});
    app::start_folder_watcher(app());
    auto* running = app().folder_watcher.get();
    // A replacement that fails to start leaves the running watcher in place, with a warning and no
    // toast.
    rig.watcher->fail_start = true;
    log::Capture logs;
    app::start_folder_watcher(app());
    EXPECT_EQ(app().folder_watcher.get(), running);
    EXPECT_TRUE(logs.contains({"WARN", "couldn't start the folder watcher"}));
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(WatchTest, RescanOnlyAfterMoreThanTwoQuietSecondsAndOncePerBurst) {
    add_folders({"a", "b"});
    app::refresh_library(app());
    app::start_folder_watcher(app());
    // Clock advances come only at i = 0, 10, … 90, so events 91 to 99 arrive at 10 s. After 2 more
    // seconds the quiet period is exactly two, which is not enough.
    for (int i = 0; i < 100; ++i) {
        change();
        if (i % 10 == 0) {
            app::rescan_on_file_changes(app());
            rig.advance(1s);
        }
    }
    app::rescan_on_file_changes(app());
    rig.advance(2s);
    app::rescan_on_file_changes(app());
    EXPECT_TRUE(rig.scans->spawned.empty());
    // One nanosecond past two seconds spawns one scan of both folders; the immediate second call
    // adds none and clears the mark.
    rig.advance(1ns);
    app::rescan_on_file_changes(app());
    app::rescan_on_file_changes(app());
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    EXPECT_EQ(rig.scans->spawned[0], (std::vector<fs::path>{rig.data / "a", rig.data / "b"}));
    EXPECT_FALSE(app().watch_dirty);
}

TEST_F(WatchTest, ATouchedFileGivesOneRescanAfterTheQuietAndSoDoesABurst) {
    auto dir = music_folder(1, "watched");
    add_folders({"watched"});
    app::refresh_library(app());
    app().folder_watcher_service = app::linux_folder_watcher({});
    app::start_folder_watcher(app());
    // Polls in wall time up to 500 × 10 ms for the real watcher to set the mark, then 200 ms more
    // for trailing events.
    auto take_changes = [&] {
        for (int i = 0; i < 500 && !app().watch_dirty; ++i) {
            std::this_thread::sleep_for(10ms);
            app::rescan_on_file_changes(app());
        }
        ASSERT_TRUE(app().watch_dirty);
        // Whatever else the system reports for these writes arrives meanwhile.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(10ms);
            app::rescan_on_file_changes(app());
        }
    };

    // utimensat with null times sets both timestamps to now, changing the file without touching
    // its contents.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "song0.wav").c_str(), nullptr, 0), 0);
    take_changes();
    // The rig's clock, not wall time, decides the quiet period.
    rig.advance(2s);
    app::rescan_on_file_changes(app());
    EXPECT_TRUE(rig.scans->spawned.empty());
    rig.advance(1ns);
    app::rescan_on_file_changes(app());
    EXPECT_EQ(rig.scans->spawned.size(), 1u);
    until_scan_ends();

    for (int i = 0; i < 100; ++i)
        write_file(dir / ("new" + std::to_string(i) + ".txt"), "x");
    take_changes();
    // After the burst of 100 new files, 2001 ms and five frames give exactly one more scan, and
    // five more seconds add none.
    rig.advance(2001ms);
    for (int i = 0; i < 5; ++i)
        rig.frame();
    EXPECT_EQ(rig.scans->spawned.size(), 2u);
    until_scan_ends();
    rig.advance(5s);
    rig.frame();
    EXPECT_EQ(rig.scans->spawned.size(), 2u);
}

// While a scan runs, the mark stays set even after 10 s of quiet; once Finished is drained, the
// next call spawns the scan.
TEST_F(WatchTest, ChangesDuringAScanWaitForItsEnd) {
    add_folders({"a"});
    app::refresh_library(app());
    app::start_folder_watcher(app());
    auto running = fake_scan();
    change();
    app::rescan_on_file_changes(app());
    rig.advance(10s);
    app::rescan_on_file_changes(app());
    EXPECT_TRUE(app().watch_dirty);
    running.send(ScanEvent{ScanEvent::Finished{}});
    app::drain_scan_events(app());
    app::rescan_on_file_changes(app());
    EXPECT_EQ(rig.scans->spawned.size(), 1u);
}

// With no folders the mark is cleared after the quiet period, and no scan is spawned.
TEST_F(WatchTest, ChangesWithNoFoldersClearTheMarkWithoutAScan) {
    app::start_folder_watcher(app());
    change();
    app::rescan_on_file_changes(app());
    rig.advance(3s);
    app::rescan_on_file_changes(app());
    EXPECT_FALSE(app().watch_dirty);
    EXPECT_TRUE(rig.scans->spawned.empty());
}

// With auto_remove_missing off, even 400 s bring no scan. With it on, a quiet scan of the folder
// starts 300 s after scan_started_at but not at 299 s, and it still ends with a summary toast.
TEST_F(WatchTest, PeriodicQuietRescanEveryFiveMinutesWhileRemovingMissing) {
    auto dir = music_folder(1, "a");
    add_folders({"a"});
    app().settings.auto_remove_missing = false;
    rig.advance(400s);
    app::rescan_on_file_changes(app());
    EXPECT_TRUE(rig.scans->spawned.empty());

    app().settings.auto_remove_missing = true;
    app().scan_started_at = app().clock.now();
    rig.advance(299s);
    app::rescan_on_file_changes(app());
    EXPECT_TRUE(rig.scans->spawned.empty());
    rig.advance(1s);
    app::rescan_on_file_changes(app());
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    EXPECT_EQ(rig.scans->spawned[0], std::vector<fs::path>{dir});
    EXPECT_TRUE(app().scan_quiet);
    until_scan_ends();
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"Added 1 \u00B7 updated 0 \u00B7 removed 0 missing"});
}

} // namespace
} // namespace fenwa::test
