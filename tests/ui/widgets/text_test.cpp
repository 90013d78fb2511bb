/*
 * Tests the text helpers of the widgets layer: width-limited truncation with an ellipsis, wrapping
 * under a row limit, the raised-surface shadow stack, per-id change detection across frames,
 * first-letter capitalization, letter-spaced text and the now-playing bars. Truncation is checked
 * two ways. A fake measurer, where each code point costs ten points, makes every expected cut
 * workable by hand, and the harness's real fonts are used as well. Drawing helpers run inside
 * Harness::frame and are verified through the shapes that frame recorded, so each check reads the
 * shapes of the most recent frame.
 */
#include "ui/widgets/text.hpp"

#include "ui/toolkit/harness.hpp"
#include "util/unicode.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui::widgets {
namespace {

using toolkit::Harness;

// Ten points per code point, the ellipsis included; counts the calls.
struct FakeMeasure {
    // Lets the bisection check below put an upper bound on how many layouts truncation asked for.
    int calls = 0;
    float operator()(std::string_view t) {
        ++calls;
        return 10.0f * static_cast<float>(util::char_count(t));
    }
};

TEST(Text, TruncateToWidth) {
    struct Case {
        const char* text;
        float width;
        const char* out;
    };
    // Worked at ten points per code point: "Hello world" costs 110, so width 110 keeps it whole.
    // At 60, "Hello…" is six code points, exactly 60. For "ab   cd" at 55, "ab  …" (50) is the
    // longest fit, and its trailing spaces are then dropped, leaving "ab…". "   xyz" at 35 fits "
    // …" but loses its spaces the same way. A width of 0 or less leaves no room even for the
    // ellipsis alone, so the result is empty.
    const Case cases[] = {
        {"Hello world", 200, "Hello world"},
        {"Hello world", 110, "Hello world"},
        {"Hello world", 60, "Hello…"},
        // The best cut falls right after the space: the space goes.
        {"ab cd", 45, "ab…"},
        {"ab   cd", 55, "ab…"},
        {"ab\u3000cd", 45, "ab…"},
        // Not even the first character fits beside the ellipsis.
        {"Hello", 15, "…"},
        {"Hello", 0, ""},
        {"Hello", -3, ""},
        {"   xyz", 35, "…"},
        // Cuts fall between code points: a combining mark may part from its letter, and a
        // character outside the basic plane is kept or dropped whole.
        {"e\u0301e\u0301e\u0301", 40, "e\u0301e…"},
        {"a\U0001F600bcd", 30, "a\U0001F600…"},
        {"a\U0001F600bcd", 25, "a…"},
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        FakeMeasure m;
        std::string out = truncate_to_width(c.text, c.width, std::ref(m));
        EXPECT_EQ(out, c.out) << c.text << " @ " << c.width;
        // No cut may land inside a multi-byte sequence, whether the ellipsis or the four-byte
        // character in the cases above.
        EXPECT_TRUE(util::is_valid_utf8(out));
    }
    // Bisection: one layout for the whole text, then about log2 of its length.
    std::string long_text(1000, 'x');
    FakeMeasure m;
    // std::ref hands over this very measurer, so m.calls afterwards counts the layouts done
    // inside.
    std::string out = truncate_to_width(long_text, 500, std::ref(m));
    // 1000 x's cost 10000; 49 of them plus the ellipsis make 50 code points, costing exactly 500.
    EXPECT_EQ(util::char_count(out), 50u);
    // One call measures the whole text, and each later one halves the 1000 candidate cut
    // positions, so about ten more suffice.
    EXPECT_LE(m.calls, 1 + 11);
}

TEST(Text, TruncateWithTheRealFontsFits) {
    Harness h;
    const FontId font = FontId::medium(13.5f);
    const std::string title = "An album title that is far too long for its row";
    std::string out = truncate_to_width(h.ctx().fonts(), title, 120.0f, font);
    EXPECT_LE(h.ctx().fonts().measure(out, font).x, 120.0f);
    EXPECT_TRUE(out.ends_with("…"));
    // The ellipsis alone is three bytes in UTF-8, so more than six bytes means some of the title
    // survived ahead of it.
    EXPECT_GT(out.size(), 6u);
    // Text that already fits comes back unchanged, with no ellipsis appended.
    EXPECT_EQ(truncate_to_width(h.ctx().fonts(), "Short", 120.0f, font), "Short");
}

TEST(Text, RaisedSurfaceShadowAlphas) {
    struct Case {
        bool light;
        std::vector<int> alphas;
    };
    const Case cases[] = {{true, {14, 10, 6, 2, 3}}, {false, {26, 22, 18, 14, 10}}};
    for (const Case& c : cases) {
        Harness h;
        const ThemeColors colors = c.light ? theme::snow_colors() : theme::ice_colors();
        const Rect r = Rect::from_min_size({100, 100}, {200, 100});
        h.frame([&](Ui& ui) { paint_raised_surface(ui.painter(), colors, r, 14.0f); });
        // Five shadow layers come first and the surface fill last, so index 5 is the surface
        // itself. Layer k is expanded by 2.4k, moved down by 1.6k and rounded by 14 + 2k. For
        // example, layer 4 grows by 9.6, drops by 6.4 and has radius 22.
        auto fills = h.shapes().all<toolkit::shape::RectFilled>();
        ASSERT_EQ(fills.size(), 6u);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(fills[k]->color.a(), c.alphas[k]) << k;
            // The red channel of every shadow layer is zero; the per-theme strength lies in alpha
            // alone.
            EXPECT_EQ(fills[k]->color.r(), 0);
            EXPECT_EQ(fills[k]->radius, CornerRadius(14.0f + 2.0f * k));
            EXPECT_EQ(fills[k]->rect, r.expand(2.4f * k).translate({0, 1.6f * k}));
        }
        EXPECT_EQ(fills[5]->color, colors.surface);
        auto border = h.shapes().all<toolkit::shape::RectStroke>();
        ASSERT_EQ(border.size(), 1u);
        EXPECT_EQ(border[0]->stroke, (Stroke{1.0f, colors.border}));
        EXPECT_EQ(border[0]->kind, StrokeKind::Inside);
    }
}

TEST(Text, ChangedSinceLastFrame) {
    Harness h;
    const Id id = Id::from("follow_current");
    using Pair = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    struct Step {
        Pair value;
        bool enabled;
        bool expect;
    };
    // Trace: the first value is a change because nothing is stored yet, and repeating it is not.
    // Changing either half of the pair counts as a change. A nullopt reports false, yet the next
    // {2,3} reports a change again, so nullopt forgets the stored value. A disabled call behaves
    // the same way: it reports false, and the next enabled call with the same pair counts as new.
    const Step steps[] = {
        {Pair{{1, 2}}, true, true},   {Pair{{1, 2}}, true, false}, {Pair{{1, 3}}, true, true},
        {Pair{{2, 3}}, true, true},   {std::nullopt, true, false}, {Pair{{2, 3}}, true, true},
        {Pair{{2, 3}}, false, false}, {Pair{{2, 3}}, true, true},  {Pair{{2, 3}}, true, false},
    };
    int i = 0;
    for (const Step& s : steps) {
        bool got = false;
        h.frame([&](Ui& ui) { got = changed_since_last_frame(ui.ctx(), id, s.value, s.enabled); });
        EXPECT_EQ(got, s.expect) << "step " << i++;
    }
    // Another type under the same id does not disturb it.
    h.ctx().memory().insert(id, 42);
    bool got = true;
    // The last stored value was {2,3}, from step nine, so false here shows the int inserted above
    // did not replace it.
    h.frame([&](Ui& ui) { got = changed_since_last_frame(ui.ctx(), id, Pair{{2, 3}}, true); });
    EXPECT_FALSE(got);
}

TEST(Text, CapitalizeFirst) {
    EXPECT_EQ(capitalize_first(""), "");
    EXPECT_EQ(capitalize_first("gold"), "Gold");
    // Uppercasing can change the length: the sharp s becomes two letters, and only the first
    // character is affected.
    EXPECT_EQ(capitalize_first("ßtraße"), "SStraße");
    // A first character with no uppercase form is left alone.
    EXPECT_EQ(capitalize_first("1st"), "1st");
    // A multi-byte first letter is converted as a whole code point.
    EXPECT_EQ(capitalize_first("élan"), "Élan");
    EXPECT_EQ(capitalize_first("Violet"), "Violet");
}

TEST(Text, TrackedTextAndNowPlayingBars) {
    Harness h;
    const FontId font = FontId::regular(10.5f);
    float width = -1, empty = -1;
    h.frame([&](Ui& ui) {
        width = paint_tracked_text(ui.painter(), 10, 50, "AB", font, WHITE, 0.8f);
        empty = paint_tracked_text(ui.painter(), 10, 50, "", font, WHITE, 0.8f);
    });
    auto& fonts = h.ctx().fonts();
    // Tracking goes between letters only: "AB" is A's width plus 0.8 plus B's width, with nothing
    // added after the last letter.
    EXPECT_FLOAT_EQ(width, fonts.measure("A", font).x + 0.8f + fonts.measure("B", font).x);
    EXPECT_EQ(empty, 0.0f);
    auto texts = h.shapes().all<toolkit::shape::Text>();
    // Each letter is drawn as its own Text shape, and the empty string adds none, so there are two
    // in total.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FLOAT_EQ(texts[1]->rect.min.x, 10 + fonts.measure("A", font).x + 0.8f);
    // The y argument is the vertical centre of the drawn text.
    EXPECT_FLOAT_EQ(texts[0]->rect.center().y, 50.0f);

    const Rect r = Rect::from_min_size({0, 0}, {20, 20});
    h.frame([&](Ui& ui) { now_playing_bars(ui, r, WHITE, false); });
    auto bars = h.shapes().all<toolkit::shape::RectFilled>();
    ASSERT_EQ(bars.size(), 3u);
    for (auto* b : bars) {
        // With animation off, all three bars rest at 6 high and 2.4 wide, with their bottoms on
        // the rect's lower edge at 20.
        EXPECT_FLOAT_EQ(b->rect.height(), 6.0f);
        EXPECT_FLOAT_EQ(b->rect.width(), 2.4f);
        EXPECT_EQ(b->rect.max.y, 20.0f);
    }
    // The rect's centre x is 10; the first bar starts 6.2 to the left of it.
    EXPECT_FLOAT_EQ(bars[0]->rect.min.x, 10 - 6.2f);
    // Static bars ask for no repaint, while the animated frame below must ask for one.
    EXPECT_EQ(h.ctx().repaints_requested(), 0);
    h.frame([&](Ui& ui) { now_playing_bars(ui, r, WHITE, true); });
    EXPECT_GT(h.ctx().repaints_requested(), 0);
    bars = h.shapes().all<toolkit::shape::RectFilled>();
    for (auto* b : bars) {
        // Animated heights stay between 28% and 90% of the rect height, that is 5.6 to 18 for
        // height 20, with a small float tolerance.
        EXPECT_GE(b->rect.height(), 20 * 0.28f - 1e-4f);
        EXPECT_LE(b->rect.height(), 20 * 0.9f + 1e-4f);
    }
}

} // namespace
} // namespace fenwa::ui::widgets

namespace fenwa::ui::widgets {
namespace {

// At width 120 the message needs more than three rows, so it is cut: the third row ends in an
// ellipsis and elided is set. No row may begin with the space it broke at, and the galley height
// is rows times line_height.
TEST(Text, WrappedLayoutKeepsToTheWidthAndTheRowLimit) {
    toolkit::Harness h;
    auto& fonts = h.ctx().fonts();
    const FontId font = FontId::regular(13);
    const std::string message =
        "Couldn't add 14 songs to the playlist because the library is busy with a scan right now.";
    Galley g = layout_wrapped(fonts, message, font, 120.0f, 3);
    ASSERT_EQ(g.lines.size(), 3u);
    EXPECT_TRUE(g.elided);
    EXPECT_TRUE(g.lines.back().ends_with("…"));
    for (const std::string& line : g.lines) {
        EXPECT_LE(fonts.measure(line, font).x, 120.0f) << line;
        EXPECT_FALSE(line.starts_with(" ")) << line;
    }
    EXPECT_TRUE(g.lines[0].starts_with("Couldn't add"));
    EXPECT_FLOAT_EQ(g.size.y, 3 * g.line_height);

    Galley whole = layout_wrapped(fonts, message, font, 160.0f, 20);
    EXPECT_FALSE(whole.elided);
    std::string joined;
    // Joining with single spaces rebuilds the message only if every break fell at a single space,
    // which wrapping drops.
    for (const std::string& line : whole.lines)
        joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, message) << "no word is lost or cut at a wide enough width";

    // A word wider than the width breaks between code points; a very narrow width still moves on.
    Galley narrow = layout_wrapped(fonts, "Überlängenwort", font, 30.0f, 10);
    EXPECT_GT(narrow.lines.size(), 1u);
    // An explicit newline forces a break even when the width would hold both letters on one row.
    EXPECT_EQ(layout_wrapped(fonts, "a\nb", font, 500.0f, 3).lines,
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(layout_wrapped(fonts, "Queue cleared", font, 500.0f, 3).lines.size(), 1u);
}

} // namespace
} // namespace fenwa::ui::widgets
