// The window's one-time set-up, its size rules and the window actions, on the rig with the
// recording window.

#include "app/dispatch.hpp"
#include "app/window.hpp"
#include "paths/paths.hpp"
#include "support/app_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fenwa::app {
namespace {

using namespace std::chrono_literals;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Starts the rig. act dispatches an action, and window_calls returns the journal's window entries
// in the order they were made.
class WindowRules : public ::testing::Test {
protected:
    void SetUp() override { rig.start(); }

    void act(Action a) { apply_action(*rig.app, rig.ctx, std::move(a)); }
    std::vector<std::string> window_calls() { return rig.journal->with_prefix("window."); }

    test::AppRig rig;
};

// Each side is clamped between its minimum (860 wide, 560 high) and 10000, and a non-finite side
// takes the minimum. For example, 500x300 gives 860x560 and 20000x15000 gives 10000x10000.
TEST(RestoredSize, EachSideWithinItsMinimumAndTenThousand) {
    struct Case {
        float w, h, want_w, want_h;
    };
    for (const Case& k : {Case{1280, 800, 1280, 800}, Case{500, 300, 860, 560},
                          Case{20000, 15000, 10000, 10000}, Case{20000, 9000, 10000, 9000},
                          Case{NaN, 700, 860, 700}, Case{900, INFINITY, 900, 560}}) {
        auto [w, h] = restored_full_size({k.w, k.h});
        EXPECT_EQ(w, k.want_w) << k.w << "x" << k.h;
        EXPECT_EQ(h, k.want_h) << k.w << "x" << k.h;
    }
}

// Without a window id a frame creates no media object, writes no hwnd file and leaves window_ready
// false. With an id, two frames still run the set-up only once.
TEST_F(WindowRules, TheSetUpRunsOnceInTheFirstFrameWithAWindowId) {
    rig.frame();
    EXPECT_TRUE(rig.journal->with_prefix("media.create").empty());
    EXPECT_FALSE(std::filesystem::exists(paths::hwnd_file()));
    EXPECT_FALSE(rig.app->window_ready);
    rig.window->id = 0x4200001;
    rig.frame();
    rig.frame();
    // 0x4200001 is 69206017 in decimal, the form the journal records.
    EXPECT_EQ(rig.journal->count("media.create 69206017"), 1u);
    EXPECT_EQ(rig.journal->count("taskbar.init 69206017"), 1u);
    EXPECT_TRUE(rig.app->window_ready);
    EXPECT_TRUE(std::filesystem::exists(paths::hwnd_file()));
}

// The size rules run once after start-up and after each mini-player switch.
TEST_F(WindowRules, TheSizeTables) {
    struct Case {
        const char* name;
        bool compact;
        std::optional<std::pair<float, float>> size;
        bool maximized;
        std::array<float, 2> saved;
        std::vector<std::string> calls;
        bool pending_after; // the rules run again in the next frame
    };
    // The mini player's minimum is 420x136, and a size within a pixel of it is accepted with only
    // the minimum call. A maximised or larger mini window is unmaximised and resized, and the
    // rules stay pending. A full window smaller than 860x560 gets the clamped saved size; one
    // large enough keeps its size; an unknown size makes no calls and stays pending.
    const std::vector<Case> cases{
        {"mini within the tolerance", true, std::pair{420.9f, 136.9f}, false, {1280, 800},
         {"window.min 420x136"}, false},
        {"mini maximised", true, std::pair{420.0f, 136.0f}, true, {1280, 800},
         {"window.maximized 0", "window.min 420x136", "window.size 420x136"}, true},
        {"mini too large", true, std::pair{1280.0f, 800.0f}, false, {1280, 800},
         {"window.maximized 0", "window.min 420x136", "window.size 420x136"}, true},
        {"full at the mini size", false, std::pair{420.0f, 136.0f}, false, {1280, 800},
         {"window.maximized 0", "window.min 860x560", "window.size 1280x800"}, false},
        {"full too small, small saved size", false, std::pair{600.0f, 600.0f}, false, {500, 300},
         {"window.maximized 0", "window.min 860x560", "window.size 860x560"}, false},
        {"full too small, huge saved size", false, std::pair{600.0f, 600.0f}, false,
         {20000, 15000},
         {"window.maximized 0", "window.min 860x560", "window.size 10000x10000"}, false},
        {"full too small, saved size not a number", false, std::pair{600.0f, 600.0f}, false,
         {NaN, NaN},
         {"window.maximized 0", "window.min 860x560", "window.size 860x560"}, false},
        {"full large enough but below the saved size", false, std::pair{900.0f, 600.0f}, false,
         {1280, 800}, {}, false},
        {"size not known yet", false, std::nullopt, false, {1280, 800}, {}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rig.app->settings.compact_mode = k.compact;
        rig.app->settings.restore_size = k.saved;
        rig.window->size = k.size;
        rig.window->is_maximized = k.maximized;
        // Forces the rules to run on this case's frame.
        rig.app->window_size_applied = false;
        rig.ctx.repaint.reset();
        rig.journal->clear();
        rig.frame();
        EXPECT_EQ(window_calls(), k.calls);
        EXPECT_EQ(rig.app->window_size_applied, !k.pending_after);
        // Only a mini window still pending asks for a repaint in 50 ms, so the rules get another
        // try soon.
        if (k.compact && k.pending_after) {
            EXPECT_EQ(rig.ctx.repaint, 50ms);
        }
    }
}

TEST_F(WindowRules, MiniPlayerGoesAndComesBackAtTheSavedSize) {
    rig.app->ui.queue_panel_open = true;
    rig.app->settings.queue_open = true;
    rig.app->ui.full_player_open = true;
    rig.app->ui.selection.anchor = 3;
    rig.window->size = std::pair{1000.0f, 700.0f};
    // Entering the mini player saves the current 1000x700 and the unmaximised state, closes the
    // queue panel while keeping the queue_open setting, closes the full player and clears the
    // selection anchor.
    act(Action{Action::ToggleMiniPlayer{}});
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"window.maximized 0", "window.min 420x136",
                                                        "window.size 420x136"}));
    EXPECT_TRUE(rig.app->settings.compact_mode);
    EXPECT_EQ(rig.app->settings.restore_size, (std::array<float, 2>{1000, 700}));
    EXPECT_FALSE(rig.app->settings.restore_maximized);
    EXPECT_FALSE(rig.app->ui.queue_panel_open);
    EXPECT_TRUE(rig.app->settings.queue_open);
    EXPECT_FALSE(rig.app->ui.full_player_open);
    EXPECT_FALSE(rig.app->ui.selection.anchor);
    EXPECT_FALSE(rig.app->window_size_applied);
    // The compact flag is already written to disk when the toggle returns.
    EXPECT_TRUE(settings::load_settings().compact_mode);

    rig.journal->clear();
    act(Action{Action::ToggleMiniPlayer{}});
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"window.maximized 0", "window.min 860x560",
                                                        "window.size 1000x700"}));
    EXPECT_FALSE(settings::load_settings().compact_mode);
}

// Entering while maximised keeps the earlier 1100x750 instead of the screen size, and leaving
// resizes to it and then maximises again.
TEST_F(WindowRules, EnteringTheMiniPlayerMaximisedKeepsTheSizeAndMaximisesOnTheWayBack) {
    rig.app->settings.restore_size = {1100, 750};
    rig.window->is_maximized = true;
    rig.window->size = std::pair{1920.0f, 1080.0f};
    act(Action{Action::ToggleMiniPlayer{}});
    EXPECT_TRUE(rig.app->settings.restore_maximized);
    EXPECT_EQ(rig.app->settings.restore_size, (std::array<float, 2>{1100, 750}));
    rig.journal->clear();
    act(Action{Action::ToggleMiniPlayer{}});
    EXPECT_EQ(window_calls(),
              (std::vector<std::string>{"window.maximized 0", "window.min 860x560",
                                        "window.size 1100x750", "window.maximized 1"}));
}

TEST_F(WindowRules, OpeningTheFullPlayerFromTheMiniPlayerLeavesItFirst) {
    rig.app->settings.compact_mode = true;
    // Toggling the full player in mini mode leaves mini first, with one resize to the saved
    // 1280x800, then opens the full player.
    act(Action{Action::ToggleFullPlayer{}});
    EXPECT_FALSE(rig.app->settings.compact_mode);
    EXPECT_TRUE(rig.app->ui.full_player_open);
    EXPECT_EQ(rig.journal->count("window.size 1280x800"), 1u);
    act(Action{Action::ToggleFullPlayer{}});
    EXPECT_FALSE(rig.app->ui.full_player_open);
}

// Close hides the window only when both minimize_to_tray is set and the tray icon exists. Hiding
// writes no session, while closing writes one.
TEST_F(WindowRules, CloseHidesOnlyWithTheSettingAndAnIcon) {
    struct Case {
        bool to_tray;
        bool icon;
        bool hides;
    };
    for (const Case& k : {Case{true, true, true}, Case{true, false, false},
                          Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << k.to_tray << k.icon);
        rig.app->settings.minimize_to_tray = k.to_tray;
        rig.tray->created = k.icon;
        // The session file is removed, so its presence afterwards shows this close wrote it.
        std::filesystem::remove(rig.data / "session.json");
        rig.journal->clear();
        act(Action{Action::CloseWindow{}});
        EXPECT_EQ(window_calls(), std::vector<std::string>{k.hides ? "window.visible 0"
                                                                   : "window.close"});
        EXPECT_EQ(std::filesystem::exists(rig.data / "session.json"), !k.hides);
    }
}

TEST_F(WindowRules, QuitMinimiseAndMaximise) {
    act(Action{Action::Minimize{}});
    act(Action{Action::ToggleMaximize{}});
    act(Action{Action::ToggleMaximize{}});
    act(Action{Action::Quit{}});
    // Each action makes one window call, in dispatch order; Quit also writes the session.
    EXPECT_EQ(window_calls(),
              (std::vector<std::string>{"window.minimize", "window.maximized 1",
                                        "window.maximized 0", "window.close"}));
    EXPECT_TRUE(std::filesystem::exists(rig.data / "session.json"));
}

TEST_F(WindowRules, TheQueuePanelToggleTwiceLeavesTheSettingAsItWas) {
    rig.app->ui.selection.anchor = 2;
    rig.app->ui.selection.in_queue_panel = false;
    const bool before = rig.app->settings.queue_open;
    // The toggle flips the saved queue_open setting and marks the queue rows for rebuilding.
    act(Action{Action::ToggleQueuePanel{}});
    EXPECT_EQ(rig.app->settings.queue_open, !before);
    EXPECT_TRUE(rig.app->queue_rows_dirty);
    act(Action{Action::ToggleQueuePanel{}});
    EXPECT_EQ(rig.app->settings.queue_open, before);
    // The toggle that closed the panel cleared the selection, though it was the main list's.
    EXPECT_FALSE(rig.app->ui.selection.anchor);
}

} // namespace
} // namespace fenwa::app
