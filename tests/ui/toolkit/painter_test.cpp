/*
 * Tests the painter's polygon helpers and shape recording, the cleaning of single-line text, font
 * measuring with lazy baking, and placement in top-down and horizontal layouts. Drawing tests run
 * one harness frame and then read back the Recorder's typed shape lists. The order of entries in
 * those lists follows the order the shapes were painted.
 */
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/harness.hpp"
#include "ui/toolkit/painter.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace fenwa::ui::toolkit {
namespace {

// Sums each triangle's area as half the absolute cross product of two edges, so the total does not
// depend on winding; a trailing partial triple is ignored.
float triangles_area(std::span<const Vec2> pts, const std::vector<std::uint32_t>& tris) {
    float a = 0.0f;
    for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
        Vec2 p = pts[tris[i]], q = pts[tris[i + 1]], r = pts[tris[i + 2]];
        a += std::fabs((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x)) / 2.0f;
    }
    return a;
}

TEST(Painter, TriangulationCoversConcaveShapesInEitherWinding) {
    // A heart-like outline with a notch at the top: concave at its fourth point.
    std::vector<Vec2> heart = {{11, 18.2f}, {3, 10}, {6.5f, 4}, {11, 7.7f}, {15.5f, 4}, {19, 10}};
    EXPECT_FALSE(is_convex(heart));
    const float area = std::fabs(signed_area2(heart)) / 2.0f;
    auto tris = triangulate(heart);
    // n points give n − 2 triangles, here 4 triangles and 12 indices.
    EXPECT_EQ(tris.size(), (heart.size() - 2) * 3);
    // The triangles' total must match the polygon's own area, which a triangle spanning the notch
    // would exceed.
    EXPECT_NEAR(triangles_area(heart, tris), area, 1e-3f);
    std::vector<Vec2> reversed(heart.rbegin(), heart.rend());
    auto tris_rev = triangulate(reversed);
    EXPECT_NEAR(triangles_area(reversed, tris_rev), area, 1e-3f);

    std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(is_convex(square));
    EXPECT_GT(signed_area2(square), 0.0f) << "clockwise on screen is positive";
    // Degenerate input gives no triangles and no crash.
    std::vector<Vec2> line = {{0, 0}, {5, 0}, {10, 0}};
    EXPECT_TRUE(triangulate(line).empty());
    EXPECT_TRUE(triangulate(std::vector<Vec2>{{1, 1}, {2, 2}}).empty());
    // A collinear middle vertex must not leave the 10 × 10 square short of its 100 area.
    std::vector<Vec2> with_collinear = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_NEAR(triangles_area(with_collinear, triangulate(with_collinear)), 100.0f, 1e-3f);
}

TEST(Painter, RecordsShapesWithFinalColoursAndDrawsIntoTheList) {
    Harness h;
    h.frame([&](Ui& ui) {
        Painter& p = ui.painter();
        const Rect r = Rect::from_min_size({10, 10}, {40, 20});
        p.rect_stroke(r, 10.0f, {1.0f, WHITE}, StrokeKind::Inside);
        p.rect_stroke(r, 10.0f, {1.5f, WHITE}, StrokeKind::Outside);
        p.polygon_filled(
            std::vector<Vec2>{{11, 18.2f}, {3, 10}, {6.5f, 4}, {11, 7.7f}, {15.5f, 4}, {19, 10}},
            Color32::from_hex(0xE2606A));
        Painter faded = p;
        // Opacity is set on a copy, so the circle below is faded while shapes recorded through p
        // are not.
        faded.set_opacity(0.5f);
        faded.circle_filled({30, 30}, 5.0f, WHITE);
        // Nothing reaches the list for a transparent colour or outside the clip.
        faded.with_clip_rect(Rect::from_min_size({500, 500}, {1, 1})).rect_filled(r, 0.0f, WHITE);
    });
    const Recorder& rec = h.shapes();
    auto strokes = rec.all<shape::RectStroke>();
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0]->kind, StrokeKind::Inside);
    EXPECT_EQ(strokes[1]->kind, StrokeKind::Outside);
    auto paths = rec.all<shape::Path>();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths[0]->closed);
    EXPECT_EQ(paths[0]->fill, Color32::from_hex(0xE2606A));
    auto circles = rec.all<shape::Circle>();
    ASSERT_EQ(circles.size(), 1u);
    // Opacity 0.5 applied to white gives 128 for alpha and 128 for each premultiplied channel.
    EXPECT_EQ(circles[0]->fill, Color32::from_rgba_premultiplied(128, 128, 128, 128));
    EXPECT_EQ(rec.all<shape::RectFilled>().size(), 1u);
}

TEST(Painter, ControlCharactersInSingleLineTextsDrawAsSpaces) {
    EXPECT_FALSE(needs_single_line("Plain title ünïcode"));
    // Tab, line feed and carriage return each become one space.
    EXPECT_EQ(single_line("a\tb\nc\rd"), "a b c d");
    // DEL becomes a space as well.
    EXPECT_EQ(single_line("x\x7Fy"), "x y");
    EXPECT_EQ(single_line("x\xC2\x85y\xC2\xA0z"), "x y\xC2\xA0z") << "NEL is C1, NBSP is not";
    Harness h;
    h.frame([&](Ui& ui) {
        ui.painter().text({0, 0}, Align2::left_top(), "Line\none", FontId::regular(14), WHITE);
        // label records the text as a shape and registers a Label node under the cleaned text.
        ui.label("%s%n tab\there", FontId::medium(13.5f), WHITE);
    });
    auto texts = h.shapes().all<shape::Text>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "Line one");
    EXPECT_EQ(texts[1]->text, "%s%n tab here") << "user text is never a format string";
    EXPECT_EQ(h.access().find("%s%n tab here", Role::Label)->role, Role::Label);
}

TEST(Fonts, FamiliesAndSizesMeasureApartAndNewSizesAreBakedBeforeTheNextFrame) {
    Harness h;
    Fonts& f = h.ctx().fonts();
    ASSERT_TRUE(f.loaded());
    const std::string t = "Songs and albums";
    const float regular = f.measure(t, FontId::regular(14)).x;
    const float semibold = f.measure(t, FontId::semibold(14)).x;
    const float big = f.measure(t, FontId::regular(20)).x;
    EXPECT_GT(semibold, regular);
    // Width grows about in proportion to size, within 0.08 of the ratio 20 / 14.
    EXPECT_NEAR(big / regular, 20.0f / 14.0f, 0.08f);
    EXPECT_FALSE(f.has_pending());
    // An unbaked size is measured from the nearest baked one and queued.
    const float odd = f.measure(t, FontId::medium(17.5f)).x;
    EXPECT_TRUE(f.has_pending());
    EXPECT_GT(odd, 0.0f);
    // One frame bakes the queued size, after which resolve returns a font of exactly that size.
    h.frame([](Ui&) {});
    EXPECT_FALSE(f.has_pending());
    auto [font, size] = f.resolve(FontId::medium(17.5f));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FontSize, 17.5f);
    EXPECT_EQ(size, 17.5f);
    // The earlier estimate from the nearest baked size was within 5% of the real measure.
    EXPECT_NEAR(f.measure(t, FontId::medium(17.5f)).x, odd, odd * 0.05f);
}

TEST(Layout, TopDownAndLeftToRightPlacement) {
    Harness h;
    Rect a, b, c, d, e;
    float avail = 0.0f;
    h.frame([&](Ui& ui) {
        Ui area = ui.child(Rect::from_min_size({100, 100}, {300, 400}), Layout::top_down(),
                           ui.make_id("area"));
        area.set_spacing({12, 8});
        a = area.allocate_space({50, 20});
        b = area.allocate_space({60, 30});
        area.horizontal([&](Ui& row) {
            c = row.allocate_space({40, 40});
            d = row.allocate_space({40, 20});
        });
        e = area.allocate_space({10, 10});
        avail = area.available_width();
    });
    EXPECT_EQ(a, Rect::from_min_size({100, 100}, {50, 20}));
    // With vertical spacing 8, b starts at 100 + 20 + 8 = 128.
    EXPECT_EQ(b, Rect::from_min_size({100, 128}, {60, 30}));
    // The row starts below b at 128 + 30 + 8 = 166.
    EXPECT_EQ(c, Rect::from_min_size({100, 166}, {40, 40}));
    // The row is as tall as its tallest item, 40; d, 20 tall, is centred at 166 + 10 = 176 and
    // placed after c at 100 + 40 + 12 = 152.
    EXPECT_EQ(d, Rect::from_min_size({152, 176}, {40, 20})) << "centred in the row";
    // After the 40-tall row, e starts at 166 + 40 + 8 = 214.
    EXPECT_EQ(e, Rect::from_min_size({100, 214}, {10, 10}));
    // available_width stays the child's full 300, whatever was allocated.
    EXPECT_EQ(avail, 300.0f);
}

} // namespace
} // namespace fenwa::ui::toolkit
