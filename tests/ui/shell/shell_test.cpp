/*
 * Drives draw_shell through a Harness with a fake window that records its calls in a journal. The
 * tests check edge and title drags, caption buttons, the mini layout, the launcher threshold and
 * the queue panel slide. They also check toast timing and Undo, and the per-frame bound on artwork
 * requests.
 */
#include "ui/artwork/artwork_thumb.hpp"
#include "ui/motion/motion.hpp"
#include "ui/shell/shell.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toasts/toasts.hpp"
#include "ui/toolkit/harness.hpp"

#include "support/app_fakes.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui {
namespace {

using toolkit::Harness;
using toolkit::Role;
using toolkit::Vec2;

// One frame's inputs to the shell, kept alive across frames.
struct Rig {
    explicit Rig(Vec2 size = {1280, 800}) : h(size) {}
    Harness h;
    UiState state;
    UiSnapshot snap;
    ArtworkTextures artwork;
    ActionList actions;
    std::optional<Texture> logo;
    test::JournalPtr journal = std::make_shared<test::Journal>();
    // Declared after journal, so the shared journal already exists when the fake window takes it.
    test::FakeWindow window{journal};
    ThemeColors colors = theme::ice_colors();

    // The body captures this, so it must not outlive the Rig. A new ShellCtx is built around the
    // same fields on each frame.
    toolkit::Harness::Body body() {
        return [this](Ui& ui) {
            ShellCtx ctx{state, snap, colors, artwork, actions, logo, h.ctx().host(), 1.0f / 60.0f,
                         &window};
            draw_shell(ui, ctx);
        };
    }
    // Presses at `from`, drags to `to` over a few frames and releases.
    void drag(Vec2 from, Vec2 to) {
        h.move_to(from);
        h.frame(body());
        h.press();
        h.frame(body());
        h.move_to((from + to) / 2.0f);
        h.frame(body());
        h.move_to(to);
        h.frame(body());
        h.release();
        h.frame(body());
    }
};

TEST(Shell, EdgeDragStartsAResizeInItsDirection) {
    Rig r;
    // x = 1279 lies in the right-edge zone, so dragging there starts an east resize. (2, 2) lies
    // in the top-left corner zone, so it gives north-west.
    r.drag({1279, 400}, {1300, 400});
    EXPECT_EQ(r.journal->with_prefix("window."), std::vector<std::string>{"window.resize east"});
    r.journal->clear();
    r.drag({2, 2}, {-20, -20});
    EXPECT_EQ(r.journal->with_prefix("window."),
              std::vector<std::string>{"window.resize north-west"});
}

TEST(Shell, TitleDragMovesAndDoubleClickMaximises) {
    Rig r;
    r.drag({300, 30}, {400, 60});
    // A title drag moves the window through the journal and pushes no action.
    EXPECT_EQ(r.journal->with_prefix("window."), std::vector<std::string>{"window.move"});
    EXPECT_TRUE(r.actions.empty());

    r.h.move_to({300, 30});
    // Two clicks at the same spot count as a double click, which pushes ToggleMaximize.
    r.h.click({300, 30}, r.body());
    r.h.click({300, 30}, r.body());
    ASSERT_FALSE(r.actions.empty());
    EXPECT_TRUE(r.actions.back().is<Action::ToggleMaximize>());
}

TEST(Shell, NoResizeWhenMaximisedOrBehindAnOverlay) {
    Rig r;
    r.snap.maximized = true;
    r.drag({1279, 400}, {1300, 400});
    EXPECT_TRUE(r.journal->with_prefix("window.resize").empty());

    // A fresh Rig gives a clean journal. An open palette blocks both resizing and moving.
    Rig o;
    o.state.palette_open = true;
    o.drag({1279, 400}, {1300, 400});
    o.drag({300, 30}, {400, 60});
    EXPECT_TRUE(o.journal->with_prefix("window.").empty());
}

TEST(Shell, MiniLayoutCaptionsAndOverlayLeavesIt) {
    Rig r({420, 136});
    r.snap.compact_mode = true;
    r.h.frame(r.body());
    EXPECT_NE(r.h.access().find("Minimize", Role::Button), nullptr);
    EXPECT_NE(r.h.access().find("Leave mini player", Role::Button), nullptr);
    EXPECT_NE(r.h.access().find("Close", Role::Button), nullptr);
    EXPECT_EQ(r.h.access().find("Maximize", Role::Button), nullptr);
    EXPECT_EQ(r.h.access().find("Search or jump to a command, Ctrl K"), nullptr);
    EXPECT_TRUE(r.actions.empty());

    // Opening the shortcuts overlay while in mini mode pushes exactly one ToggleMiniPlayer to
    // leave it.
    r.state.shortcuts_open = true;
    r.h.frame(r.body());
    ASSERT_EQ(r.actions.size(), 1u);
    EXPECT_TRUE(r.actions.back().is<Action::ToggleMiniPlayer>());
}

TEST(Shell, LauncherShownFrom625PointTitle) {
    for (auto [title_w, shown] : {std::pair{624.0f, false}, std::pair{625.0f, true}}) {
        // Adding 16 for the margins makes the title width exactly 624 or 625.
        Rig r({title_w + 16.0f, 800});
        r.h.frame(r.body());
        EXPECT_EQ(r.h.access().find("Search or jump to a command, Ctrl K") != nullptr, shown)
            << title_w;
    }
    Rig r;
    r.h.frame(r.body());
    const auto* launcher = r.h.access().find("Search or jump to a command, Ctrl K");
    ASSERT_NE(launcher, nullptr);
    // Clicking the launcher opens the palette directly in state, without going through an action.
    r.h.click(launcher->rect.center(), r.body());
    EXPECT_TRUE(r.state.palette_open);
    EXPECT_TRUE(r.actions.empty());
}

TEST(Shell, CaptionButtonsPushTheirActions) {
    Rig r;
    r.h.frame(r.body());
    for (const char* label : {"Minimize", "Mini player", "Maximize", "Close"}) {
        const auto* node = r.h.access().find(label, Role::Button);
        ASSERT_NE(node, nullptr) << label;
        r.h.click(node->rect.center(), r.body());
    }
    // Each click pushes one action, in click order.
    ASSERT_EQ(r.actions.size(), 4u);
    EXPECT_TRUE(r.actions[0].is<Action::Minimize>());
    EXPECT_TRUE(r.actions[1].is<Action::ToggleMiniPlayer>());
    EXPECT_TRUE(r.actions[2].is<Action::ToggleMaximize>());
    EXPECT_TRUE(r.actions[3].is<Action::CloseWindow>());
}

TEST(Shell, QueuePanelSlidesWithTheBreakpoint) {
    for (auto [w, width] : {std::pair{1119.0f, 0.0f}, std::pair{1120.0f, 320.0f}}) {
        Rig r({w + 16, 800});
        r.h.frame(r.body());
        r.state.queue_panel_open = true;
        // Opening the panel after one closed frame makes it slide. Three frames fall short of the
        // 0.26 s slide, so q lies strictly between 0 and 320.
        r.h.frames(3, r.body());
        float q = -1.0f;
        r.h.frame([&](Ui& ui) {
            // Reading the shell's own id returns the value it is animating.
            q = motion::anim_value(ui.ctx(), Id::from("queue_panel_w"), width, 0.26f);
        });
        if (width > 0) {
            EXPECT_GT(q, 0.0f); // sliding open, not jumping
            EXPECT_LT(q, width);
        } else {
            EXPECT_FLOAT_EQ(q, 0.0f);
        }
        r.h.frames(30, r.body());
        r.h.frame([&](Ui& ui) {
            q = motion::anim_value(ui.ctx(), Id::from("queue_panel_w"), width, 0.26f);
        });
        EXPECT_FLOAT_EQ(q, width) << w;
    }
}

TEST(Toasts, OpacityTimings) {
    EXPECT_LE(toast_opacity(0.0f, 4.0f), 0.005f);
    EXPECT_FLOAT_EQ(toast_opacity(0.22f, 4.0f), 1.0f);
    EXPECT_FLOAT_EQ(toast_opacity(3.55f, 4.0f), 1.0f);
    EXPECT_LT(toast_opacity(3.8f, 4.0f), 1.0f);
    EXPECT_FLOAT_EQ(toast_opacity(4.0f, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ(toast_opacity(8.55f, 9.0f), 1.0f);
    EXPECT_FLOAT_EQ(toast_opacity(9.0f, 9.0f), 0.0f);
}

TEST(Toasts, UndoRemovesExactlyOneAndPushesItsAction) {
    Harness h;
    util::TestClock clock;
    UiState state;
    ActionList actions;
    const ThemeColors c = theme::ice_colors();
    for (const char* m : {"Queue cleared", "Song removed"})
        state.toasts.push_back(Toast::from_str(m, clock));
    state.toasts[1].undo = std::make_unique<Action>(Action{Action::RestoreToPlaylist{3, 7, 1}});
    // Advancing one second puts both toasts past their fade-in.
    clock.advance(std::chrono::seconds(1));
    const Rect area = Rect::from_min_size({8, 8}, {1264, 784});
    auto body = [&](Ui& ui) { show_toasts(ui, state, c, area, actions, clock); };
    h.frame(body);
    EXPECT_GT(h.ctx().repaints_requested(), 0);
    const auto* undo = h.access().find("Undo", Role::Button);
    ASSERT_NE(undo, nullptr);
    // Only the toast that has an Undo loses its entry, and its action is pushed.
    h.click(undo->rect.center(), body);
    ASSERT_EQ(state.toasts.size(), 1u);
    EXPECT_EQ(state.toasts[0].message, "Queue cleared");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].is<Action::RestoreToPlaylist>());
}

TEST(Toasts, MiniStackIsCutAtItsTopLimit) {
    Harness h({420, 136});
    util::TestClock clock;
    UiState state;
    ActionList actions;
    state.toasts.push_back(Toast::from_str("older", clock));
    state.toasts.push_back(Toast::from_str("newer", clock));
    clock.advance(std::chrono::seconds(1));
    // The 120-point-tall mini area fits only the newest toast. The older one is not drawn but
    // stays in state.
    h.frame([&](Ui& ui) {
        show_toasts(ui, state, theme::ice_colors(), Rect::from_min_size({8, 8}, {404, 120}),
                    actions, clock);
    });
    EXPECT_NE(h.access().find("newer"), nullptr);
    EXPECT_EQ(h.access().find("older"), nullptr);
    EXPECT_EQ(state.toasts.size(), 2u);
}

TEST(ArtworkThumb, RequestsVisibleKeysOnceUpToTheBound) {
    Harness h;
    ArtworkTextures textures;
    const ThemeColors c = theme::ice_colors();
    h.frame([&](Ui& ui) {
        // There are 120 distinct keys plus a repeat of "0". A frame records at most 96 requests,
        // and a key only once.
        for (int i = 0; i < 120; ++i)
            widgets::artwork_thumb(ui, Rect::from_min_size({0, 0}, {40, 40}),
                                   std::to_string(i), textures, c, 6, 1, 1);
        widgets::artwork_thumb(ui, Rect::from_min_size({0, 0}, {40, 40}), std::string("0"),
                               textures, c, 6, 1, 1);
    });
    EXPECT_EQ(widgets::take_artwork_requests(h.ctx()).size(), 96u);
    // Taking the requests empties them, so a second take finds nothing.
    EXPECT_TRUE(widgets::take_artwork_requests(h.ctx()).empty());

    h.frame([&](Ui& ui) {
        widgets::artwork_thumb(ui, Rect::from_min_size({5000, 5000}, {40, 40}),
                               std::string("off"), textures, c, 6, 1, 1);
        widgets::artwork_thumb(ui, Rect::from_min_size({0, 0}, {40, 40}), std::nullopt,
                               textures, c, 6, 1, 1);
        widgets::artwork_thumb(ui, Rect::from_min_size({0, 0}, {40, 40}), std::string("seen"),
                               textures, c, 6, 0, 1);
    });
    // Neither the off-screen rect nor the missing key makes a request, so only "seen" is asked
    // for.
    EXPECT_EQ(widgets::take_artwork_requests(h.ctx()), (widgets::ArtworkRequests{"seen"}));
}

} // namespace
} // namespace fenwa::ui
