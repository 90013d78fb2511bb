/*
 * Checks the pure layout functions of the window shell. These cover the 8-point margin around a
 * framed window, the 44-point title bar and the 104-point player bar, the sidebar and queue
 * breakpoints, and the eight resize zones. They also cover the launcher width, view hashing, and
 * the two-half fade between views.
 */
#include "ui/shell/layout.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui {
namespace {

using toolkit::Vec2;

// Adds 16 for the 8-point margin on each side, so the inner width equals inner_w.
Rect window(float inner_w, float h = 800.0f) {
    return Rect::from_min_size({0, 0}, {inner_w + 16.0f, h});
}

TEST(ShellLayout, SidebarAndQueueBreakpoints) {
    struct Case {
        float w;
        bool queue_open;
        float sidebar, queue;
    };
    // The sidebar (232) appears from an inner width of 820. The queue (320) appears from 1120, and
    // only when it is open. For 1120 with the queue open, the content runs from 8 + 232 = 240 to 8
    // + 1120 - 320 = 808.
    for (const Case& k : {Case{819, true, 0, 0}, Case{820, true, 232, 0},
                          Case{1119, true, 232, 0}, Case{1120, true, 232, 320},
                          Case{1120, false, 232, 0}}) {
        SCOPED_TRACE(k.w);
        const ShellRects sr = shell_rects(window(k.w), false);
        EXPECT_FLOAT_EQ(sr.inner.width(), k.w);
        const float q = queue_target(sr.inner.width(), k.queue_open);
        EXPECT_FLOAT_EQ(q, k.queue);
        const LibraryRects lr = library_rects(sr, q);
        EXPECT_FLOAT_EQ(lr.sidebar_w, k.sidebar);
        EXPECT_FLOAT_EQ(lr.content.left(), 8.0f + k.sidebar);
        EXPECT_FLOAT_EQ(lr.content.right(), 8.0f + k.w - k.queue);
        EXPECT_FLOAT_EQ(lr.content.top(), 8.0f + 44.0f);
        EXPECT_FLOAT_EQ(lr.content.bottom(), 800.0f - 8.0f - 104.0f);
        EXPECT_FLOAT_EQ(lr.player_bar.height(), 104.0f);
        EXPECT_FLOAT_EQ(lr.player_bar.width(), k.w);
    }
}

TEST(ShellLayout, MaximisedHasNoMargin) {
    const Rect outer = Rect::from_min_size({0, 0}, {1280, 800});
    const ShellRects sr = shell_rects(outer, true);
    EXPECT_EQ(sr.inner, outer);
    EXPECT_EQ(sr.title, Rect::from_min_max({0, 0}, {1280, 44}));
    // When maximised, the player bar takes the last 104 points: 800 - 104 = 696.
    EXPECT_FLOAT_EQ(sr.bottom, 696.0f);
    const ShellRects framed = shell_rects(outer, false);
    EXPECT_EQ(framed.title, Rect::from_min_max({8, 8}, {1272, 52}));
}

TEST(ShellLayout, ResizeZonesInOrder) {
    // The four 20-point corners come first (top-left at 0, bottom-right at 3). The four 8-point
    // edges between the corners follow, with the top edge at 4 and the right edge at 7.
    const auto z = resize_zones(Rect::from_min_size({0, 0}, {1000, 600}));
    EXPECT_EQ(z[0], Rect::from_min_max({0, 0}, {20, 20}));
    EXPECT_EQ(z[3], Rect::from_min_max({980, 580}, {1000, 600}));
    EXPECT_EQ(z[4], Rect::from_min_max({20, 0}, {980, 8}));
    EXPECT_EQ(z[7], Rect::from_min_max({992, 20}, {1000, 580}));
}

TEST(ShellLayout, LauncherThreshold) {
    // A width of 120 or less means hidden. A title one point wider gives one point more, the width
    // is capped at 220, and with the flag set it is 0.
    EXPECT_FLOAT_EQ(launcher_width(624, false), 120.0f); // hidden: must be above 120
    EXPECT_FLOAT_EQ(launcher_width(625, false), 121.0f);
    EXPECT_FLOAT_EQ(launcher_width(404, true), 0.0f);
    EXPECT_FLOAT_EQ(launcher_width(3000, false), 220.0f);
}

// The hash covers both the variant and its argument. That is why Artist "X" and Genre "X" differ.
TEST(ViewHash, ArgumentsCountAndVariantsDiffer) {
    EXPECT_EQ(view_hash(View{View::Songs{}}), view_hash(View{View::Songs{}}));
    EXPECT_NE(view_hash(View{View::Songs{}}), view_hash(View{View::Artists{}}));
    EXPECT_NE(view_hash(View{View::Artist{"A"}}), view_hash(View{View::Artist{"B"}}));
    EXPECT_NE(view_hash(View{View::Playlist{1}}), view_hash(View{View::Playlist{2}}));
    EXPECT_NE(view_hash(View{View::Artist{"X"}}), view_hash(View{View::Genre{"X"}}));
}

TEST(ViewFade, FirstFrameSkipsThenSwitchRunsInTwoHalves) {
    ViewFade f;
    bool skip = true;
    const std::uint64_t a = view_hash(View{View::Songs{}});
    const std::uint64_t b = view_hash(View{View::Albums{}});
    // The first step with skip set does not animate and clears skip.
    EXPECT_FALSE(step_view_fade(f, skip, a, 0.016f).running);
    EXPECT_FALSE(skip);
    EXPECT_FALSE(step_view_fade(f, skip, a, 0.016f).running);

    // Switch: the first half fades out and rises, the second fades in from below.
    ViewTransition v = step_view_fade(f, skip, b, 0.026f); // t = 0.1
    EXPECT_TRUE(v.running);
    EXPECT_NEAR(v.alpha, 1.0f - 0.008f, 1e-4);
    EXPECT_NEAR(v.offset, -0.08f, 1e-4);
    // The total is 0.13 s, so t = 0.5. At the midpoint the shown view becomes the target, fully
    // transparent and 10 points below.
    v = step_view_fade(f, skip, b, 0.104f); // t = 0.5
    EXPECT_TRUE(v.running);
    EXPECT_NEAR(v.alpha, 0.0f, 1e-4);
    EXPECT_NEAR(v.offset, 10.0f, 1e-4);
    EXPECT_EQ(f.shown, b);
    // The total reaches 0.26 s, so the fade ends and the state returns to 0.
    v = step_view_fade(f, skip, b, 0.13f); // t = 1
    EXPECT_FALSE(v.running);
    EXPECT_EQ(f.state, 0u);
}

TEST(ViewFade, RetargetInFirstHalfKeepsProgress) {
    ViewFade f;
    bool skip = true;
    const std::uint64_t a = view_hash(View{View::Songs{}});
    const std::uint64_t b = view_hash(View{View::Artist{"One"}});
    const std::uint64_t c = view_hash(View{View::Artist{"Two"}});
    step_view_fade(f, skip, a, 0.016f);
    ViewTransition v = step_view_fade(f, skip, b, 0.052f); // t = 0.2
    const float t_before = f.t;
    // A zero step with a new target during the fade-out swaps the target but keeps t.
    v = step_view_fade(f, skip, c, 0.0f);
    EXPECT_FLOAT_EQ(f.t, t_before);
    EXPECT_EQ(f.target, c);
    // The content never jumps back to full opacity before the fade-in.
    float last = v.alpha;
    bool rising = false;
    // Forty steps of 0.01 s cover the rest of the 0.26 s fade. Until the fade-in starts, alpha may
    // only fall.
    for (int i = 0; i < 40 && v.running; ++i) {
        v = step_view_fade(f, skip, c, 0.01f);
        if (v.running && !rising && v.alpha > last)
            rising = true;
        if (v.running && !rising) {
            EXPECT_LE(v.alpha, last);
        }
        last = v.alpha;
    }
    EXPECT_EQ(f.shown, c);
}

} // namespace
} // namespace fenwa::ui
