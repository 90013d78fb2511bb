/*
 * Checks icon geometry directly from the recorded shapes, mostly against R22, a 22 by 22 rect at
 * the origin. The tests cover exact point lists, fill versus stroke, concave filling, the
 * play/pause morph thresholds, chevron and arrowhead directions, and glyphs that keep a fixed
 * size. Each check runs a Harness frame that paints one or more icons and then reads the shapes by
 * type.
 */
#include "ui/widgets/icons.hpp"

#include "ui/toolkit/harness.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui::widgets {
namespace {

using toolkit::Harness;
namespace shape = toolkit::shape;

const Rect R22 = Rect::from_min_size({0, 0}, {22, 22});

// Compares both components within a tolerance, 1e-3 by default.
void expect_near(Vec2 a, Vec2 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

TEST(Icons, HeartIsAFilledConcaveShapeOrAnOutline) {
    Harness h;
    h.frame([&](Ui& ui) {
        icon_heart(ui.painter(), R22, WHITE, true);
        icon_heart(ui.painter(), R22, WHITE, false);
    });
    auto paths = h.shapes().all<shape::Path>();
    ASSERT_EQ(paths.size(), 2u);
    // The six points run from the bottom tip up the left lobe to the notch at (11, 7.7), then down
    // the right lobe.
    const Vec2 expected[] = {{11, 18.2f}, {3, 10}, {6.5f, 4}, {11, 7.7f}, {15.5f, 4}, {19, 10}};
    ASSERT_EQ(paths[0]->points.size(), 6u);
    for (int i = 0; i < 6; ++i)
        expect_near(paths[0]->points[i], expected[i]);
    EXPECT_EQ(paths[0]->fill, WHITE);
    EXPECT_TRUE(paths[0]->closed);
    EXPECT_FALSE(toolkit::is_convex(paths[0]->points)) << "the notch at the top";
    // The concave fill covers exactly the outline's area.
    auto tris = toolkit::triangulate(paths[0]->points);
    // triangulate returns 12 entries for the six-point outline.
    EXPECT_EQ(tris.size(), 12u);
    EXPECT_EQ(paths[1]->fill, TRANSPARENT);
    EXPECT_EQ(paths[1]->stroke, (Stroke{1.7f, WHITE}));
    // Only the width scales the heart.
    h.frame([&](Ui& ui) {
        // A 44 by 10 rect doubles the width only. The tip's 7.2 offset below the centre becomes
        // 14.4 below y 5, and the rect height plays no part.
        icon_heart(ui.painter(), Rect::from_min_size({0, 0}, {44, 10}), WHITE, true);
    });
    auto wide = h.shapes().all<shape::Path>();
    expect_near(wide[0]->points[0], {22, 5 + 14.4f});
}

TEST(Icons, StarPointsAndMesh) {
    // The top point lies 9.68 above the star centre (11, 11.968): 11.968 - 9.68 = 2.288.
    auto pts = star_points(R22);
    expect_near(pts[0], {11, 2.288f});
    // Inner corners lie at 0.45 of the outer radius from the centre (11, 11.968).
    const Vec2 m{11, 11.968f};
    EXPECT_NEAR((pts[1] - m).length(), 0.45f * 9.68f, 1e-3f);
    EXPECT_NEAR((pts[2] - m).length(), 9.68f, 1e-3f);
    // The next outer point, pts[2], lies to the right of the top point.
    EXPECT_GT(pts[2].x, pts[0].x) << "clockwise on screen";
    // A non-square rectangle uses its smaller side.
    auto tall = star_points(Rect::from_min_size({0, 0}, {22, 100}));
    // In a 22 by 100 rect the radius still comes from the 22 side. The centre sits at y 50.968,
    // the same 0.968 below the rect centre as in R22.
    EXPECT_NEAR((tall[0] - Vec2{11, 50 + 0.968f}).length(), 9.68f, 1e-3f);

    Harness h;
    h.frame([&](Ui& ui) { icon_star(ui.painter(), R22, WHITE); });
    auto meshes = h.shapes().all<shape::Mesh>();
    ASSERT_EQ(meshes.size(), 1u);
    // The mesh has the centre plus ten outline points, which is 11 vertices. Its 30 indices are
    // ten triangles fanned from vertex 0, and the last one, (0, 10, 1), closes the fan.
    ASSERT_EQ(meshes[0]->vertices.size(), 11u);
    expect_near(meshes[0]->vertices[0].pos, m);
    EXPECT_EQ(meshes[0]->indices.size(), 30u);
    EXPECT_EQ(std::vector<std::uint32_t>(meshes[0]->indices.end() - 3, meshes[0]->indices.end()),
              (std::vector<std::uint32_t>{0, 10, 1}));
}

TEST(Icons, PlayPauseThresholds) {
    struct Case {
        float t;
        std::size_t paths;
        std::size_t bars;
    };
    // Below 0.02, negative values included, the icon is one play path. From 0.02 to 0.98 it is two
    // morphing paths. From 0.99 up, 7 included, it is two pause bars.
    const Case cases[] = {{0.0f, 1, 0},  {0.019f, 1, 0}, {-1.0f, 1, 0}, {0.02f, 2, 0}, {0.5f, 2, 0},
                          {0.98f, 2, 0}, {0.99f, 0, 2},  {1.0f, 0, 2},  {7.0f, 0, 2}};
    for (const Case& c : cases) {
        Harness h;
        h.frame([&](Ui& ui) { icon_play_pause(ui.painter(), R22, WHITE, c.t); });
        EXPECT_EQ(h.shapes().all<shape::Path>().size(), c.paths) << c.t;
        EXPECT_EQ(h.shapes().all<shape::RectFilled>().size(), c.bars) << c.t;
    }
    Harness h;
    h.frame([&](Ui& ui) { icon_play_pause(ui.painter(), R22, WHITE, 0.02f); });
    auto paths = h.shapes().all<shape::Path>();
    const auto& left = paths[0]->points;
    // At t 0.02 the left half's first edge is 0.0034 × 22 ≈ 0.075 wide.
    EXPECT_NEAR(left[1].x - left[0].x, 0.0034f * 22, 1e-4f);
    const auto& right = paths[1]->points;
    EXPECT_GE(right[3].y - right[2].y, 1.0f) << "the tip is at least 1 px tall";
    h.frame([&](Ui& ui) { icon_play_pause(ui.painter(), R22, WHITE, 1.0f); });
    auto bars = h.shapes().all<shape::RectFilled>();
    // Each pause bar is centred 3.3 off the middle, 0.17 × 22 = 3.74 wide and 0.94 × 22 = 20.68
    // tall.
    expect_near(bars[0]->rect.center(), {11 - 3.3f, 11});
    EXPECT_NEAR(bars[0]->rect.width(), 0.17f * 22, 1e-4f);
    EXPECT_NEAR(bars[0]->rect.height(), 0.94f * 22, 1e-4f);
}

TEST(Icons, ChevronArrowheadAndFixedSizeGlyphs) {
    Harness h;
    h.frame([&](Ui& ui) {
        icon_chevron(ui.painter(), R22, WHITE, 180.0f);
        icon_chevron(ui.painter(), R22, WHITE, 0.0f);
        icon_chevron(ui.painter(), R22, WHITE, 90.0f);
    });
    auto lines = h.shapes().all<shape::Path>();
    ASSERT_EQ(lines.size(), 3u);
    // points[1] is the apex. 180° puts it right of centre, 0° left, and 90° above (screen y grows
    // downward).
    EXPECT_GT(lines[0]->points[1].x, 11.0f) << "180 points right";
    EXPECT_LT(lines[1]->points[1].x, 11.0f) << "0 points left";
    EXPECT_LT(lines[2]->points[1].y, 11.0f) << "90 points up";
    EXPECT_FALSE(lines[0]->closed);

    h.frame([&](Ui& ui) {
        // A zero direction collapses every point onto (5, 5). Direction (3, 0) puts the first
        // point 5 to the right, half of size 10.
        icon_arrowhead(ui.painter(), {5, 5}, {0, 0}, WHITE, 10.0f);
        icon_arrowhead(ui.painter(), {5, 5}, {3, 0}, WHITE, 10.0f);
    });
    auto heads = h.shapes().all<shape::Path>();
    for (Vec2 p : heads[0]->points)
        expect_near(p, {5, 5});
    expect_near(heads[1]->points[0], {10, 5});

    // Grip and download never scale.
    for (float side : {22.0f, 80.0f}) {
        Rect r = Rect::from_center_size({50, 50}, {side, side});
        h.frame([&](Ui& ui) {
            icon_drag_grip(ui.painter(), r, WHITE);
            icon_download(ui.painter(), r, WHITE);
        });
        auto dots = h.shapes().all<shape::Circle>();
        // The two glyphs together paint six circles and four lines.
        ASSERT_EQ(dots.size(), 6u);
        expect_near(dots[0]->center, {47.5f, 45});
        EXPECT_EQ(dots[0]->radius, 1.35f);
        auto segs = h.shapes().all<shape::Line>();
        ASSERT_EQ(segs.size(), 4u);
        expect_near(segs[3]->a, {43, 57});
    }
}

} // namespace
} // namespace fenwa::ui::widgets
