/*
 * Tests saving settings and the session. save_settings_and_session writes session.json with the
 * queue ids, the current song's index in that id list, the position and the play flag. It also
 * stores the live UI and queue state in the settings. current_session builds the session record. A
 * failed save shows one error toast, which save_notice_shown holds back until a save succeeds. The
 * rig is used on its own, without the playback fixture.
 */
#include "app/save.hpp"

#include "app/app.hpp"
#include "queue/queue.hpp"
#include "support/app_rig.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fenwa {
namespace {

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override { rig.start(); }
    test::AppRig rig;
    app::App& app() { return *rig.app; }
    std::string session_text() { return test::read_file(rig.data / "session.json"); }
    // Sums the bool of each kind check to count only error toasts.
    std::size_t error_toasts() {
        std::size_t n = 0;
        for (auto& t : app().ui.toasts)
            n += t.kind == ui::ToastKind::Error;
        return n;
    }
};

// A fresh app saves an empty queue, a null index and no toast.
TEST_F(SaveTest, EmptyQueueSession) {
    app::save_settings_and_session(app());
    EXPECT_EQ(session_text(), "{\n"
                              "  \"queue_ids\": [],\n"
                              "  \"queue_index\": null,\n"
                              "  \"position_ms\": 0,\n"
                              "  \"was_playing\": false\n"
                              "}");
    EXPECT_TRUE(app().ui.toasts.empty());
}

// Under shuffle, start index 2 is saved as 2, the place of 30 in the id list, whatever the
// shuffled play order is. The shuffle flag itself goes into the settings.
TEST_F(SaveTest, ShuffledQueueSavesTheListPositionOfTheCurrentSong) {
    app().queue.shuffle = true;
    queue::replace(app().queue, {10, 20, 30, 40}, 2, rig.clock);
    ASSERT_TRUE(queue::valid_current(app().queue).has_value());
    app().playing = true;
    app::save_settings_and_session(app());
    EXPECT_EQ(session_text(), "{\n"
                              "  \"queue_ids\": [\n"
                              "    10,\n"
                              "    20,\n"
                              "    30,\n"
                              "    40\n"
                              "  ],\n"
                              "  \"queue_index\": 2,\n"
                              "  \"position_ms\": 0,\n"
                              "  \"was_playing\": true\n"
                              "}");
    EXPECT_TRUE(settings::load_settings().shuffle);
}

// Current index 2 is not in the play order [0, 1], so the session records no index.
TEST_F(SaveTest, CurrentIndexOutsideThePlayOrderIsAbsent) {
    app().queue.ids = {1, 2};
    app().queue.order = {0, 1};
    app().queue.current = 2;
    EXPECT_FALSE(app::current_session(app()).queue_index.has_value());
}

// Views are saved in coarse form: an album page saves Albums and a search saves Songs. Sort,
// direction, queue panel and repeat are taken from the live state on every save.
TEST_F(SaveTest, LiveStateGoesIntoTheSettings) {
    struct Case {
        View view;
        SavedView saved;
    };
    const Case cases[] = {
        {View{View::Album{"k"}}, SavedView::Albums},
        {View{View::Search{}}, SavedView::Songs},
        {View{View::Folders{}}, SavedView::Folders},
    };
    for (const auto& c : cases) {
        app().ui.view = c.view;
        app().ui.sort = SortColumn::Year;
        app().ui.sort_desc = true;
        app().ui.queue_panel_open = true;
        app().queue.repeat = RepeatMode::One;
        app::save_settings_and_session(app());
        Settings loaded = settings::load_settings();
        EXPECT_EQ(loaded.last_view, c.saved);
        EXPECT_EQ(loaded.sort, SortColumn::Year);
        EXPECT_TRUE(loaded.sort_desc);
        EXPECT_TRUE(loaded.queue_open);
        EXPECT_EQ(loaded.repeat, RepeatMode::One);
    }
}

TEST_F(SaveTest, ReadOnlyDataDirectoryShowsTheNoticeOnceUntilASaveSucceeds) {
    test::NoFileOverride held_to_permissions;
    const std::string notice = "Fenwa Music couldn't save your settings or your place in the "
                               "queue, so they may not be remembered next time.";
    // Mode 0500 makes the data directory read-only, so both files fail to write. The error toast
    // is shown once, and later failing saves of either kind add nothing.
    ASSERT_EQ(::chmod(rig.data.path().c_str(), 0500), 0);
    app::save_settings_and_session(app());
    ASSERT_EQ(app().ui.toasts.size(), 1u);
    EXPECT_EQ(app().ui.toasts[0].message, notice);
    EXPECT_EQ(app().ui.toasts[0].kind, ui::ToastKind::Error);
    app::save_settings_and_session(app());
    app::save_settings(app());
    EXPECT_EQ(app().ui.toasts.size(), 1u);

    // Once writable, a successful save clears the flag without any toast of its own.
    ASSERT_EQ(::chmod(rig.data.path().c_str(), 0700), 0);
    app::save_settings_and_session(app());
    EXPECT_FALSE(app().save_notice_shown);
    EXPECT_EQ(app().ui.toasts.size(), 1u);

    // A settings-only save that fails after that shows its own, shorter message.
    ASSERT_EQ(::chmod(rig.data.path().c_str(), 0500), 0);
    app::save_settings(app());
    ASSERT_EQ(app().ui.toasts.size(), 2u);
    EXPECT_EQ(app().ui.toasts[1].message,
              "Fenwa Music couldn't save your settings, so this change may not stick.");
    ASSERT_EQ(::chmod(rig.data.path().c_str(), 0700), 0);
}

TEST_F(SaveTest, FailingSettingsWithSucceedingSessionStillShowsTheNotice) {
    // A directory put where settings.json goes makes only the settings write fail. The session
    // file is still written, and only the settings warning is logged.
    std::filesystem::remove(rig.data / "settings.json");
    std::filesystem::create_directories(rig.data / "settings.json" / "in-the-way");
    log::Capture capture;
    app::save_settings_and_session(app());
    EXPECT_EQ(error_toasts(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(rig.data / "session.json"));
    EXPECT_TRUE(capture.contains({"WARN", "fenwa_music::app", "couldn't save settings"}));
    EXPECT_FALSE(capture.contains({"couldn't save the session"}));
}

} // namespace
} // namespace fenwa
