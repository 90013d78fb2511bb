/*
 * Checks the App object's state just after construction and what its destruction does, seen
 * through the fake services of test::AppRig. The first test maps chosen settings onto App's
 * fields. The others record the order in which service objects are dropped and check that the
 * device watcher's stop channel closes with the app.
 */
#include "app/app.hpp"

#include "support/app_rig.hpp"

#include <gtest/gtest.h>

namespace fenwa {
namespace {

// A saved Genres view opens as View::Genres, and the sort, queue panel and destructive flag come
// straight from the settings.
TEST(AppObjectTest, FieldsAfterConstructionFollowTheSettings) {
    test::AppRig rig;
    Settings s = settings::default_settings();
    s.last_view = SavedView::Genres;
    s.sort = SortColumn::Rating;
    s.sort_desc = true;
    s.queue_open = true;
    s.agent_allow_destructive = true;
    rig.start(s);
    auto& app = *rig.app;
    EXPECT_EQ(app.ui.view, View{View::Genres{}});
    EXPECT_EQ(app.ui.sort, SortColumn::Rating);
    EXPECT_TRUE(app.ui.sort_desc);
    EXPECT_TRUE(app.ui.queue_panel_open);
    EXPECT_EQ(app.ui.view_changed_at, rig.clock.now());
    EXPECT_TRUE(app.allow_destructive->load());
    EXPECT_EQ(app.analyser, app.engine->analyser);
    EXPECT_TRUE(app.queue_rows_dirty);
    EXPECT_TRUE(app.stats_dirty);
    EXPECT_FALSE(app.playing);
    EXPECT_FALSE(app.scan_events.has_value());
    EXPECT_EQ(app.auto_save_interval(), std::chrono::seconds(30));
    auto c = app.clear_color();
    // The clear colour's red and alpha channels are 8 and 180 out of 255.
    EXPECT_FLOAT_EQ(c[0], 8.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[3], 180.0f / 255.0f);
}

TEST(AppObjectTest, ReleaseOrderIsObservableThroughTheServices) {
    test::AppRig rig;
    rig.start();
    auto& app = *rig.app;
    auto watch = app.folder_watcher_service->start();
    ASSERT_TRUE(watch.has_value());
    app.folder_watcher = std::move(watch->watcher);
    app.watch_events = std::move(watch->events);
    // Each service is started so the app holds a handle it must drop.
    app.download_job = std::move(*app.download_service->start(app::DownloadRequest{
        .url = "u", .destination = {}, .playlist_id = {}, .db_path = {}, .tools_dir = {}}));
    app.agent_server = std::move(*app.agent_service->start({}, {}, app.allow_destructive));
    // Cleared so the drop entries below come only from destroying the app.
    rig.journal->clear();

    rig.app.reset();
    // Services are dropped in this fixed order, the agent server last.
    EXPECT_EQ(rig.journal->with_prefix("drop "),
              (std::vector<std::string>{"drop media", "drop taskbar", "drop tray",
                                        "drop folder_watch", "drop device_watcher",
                                        "drop download_job", "drop agent_server"}));
}

TEST(AppObjectTest, DroppingTheAppClosesTheDeviceWatcherStopChannel) {
    test::AppRig rig;
    rig.start();
    // The fake keeps its ends; they outlive the application only until the fake goes, so take
    // a second receiver end of the stop channel first.
    util::Receiver<std::monostate> stop = rig.devices->stop;
    // Empty, not Closed, while the app still holds the sending end.
    EXPECT_EQ(stop.try_recv().error(), util::RecvError::Empty);
    rig.app.reset();
    EXPECT_EQ(stop.try_recv().error(), util::RecvError::Closed);
}

} // namespace
} // namespace fenwa
