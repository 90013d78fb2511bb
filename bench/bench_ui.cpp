// The cost of the interface's frames: one headless toolkit frame with many painted controls,
// each sensing the pointer, fading its hover and painting a rounded fill, a border and a label.

#include "ui/motion/motion.hpp"
#include "ui/theme/apply.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/harness.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace fenwa;
using namespace fenwa::ui;

// Each timed iteration runs one whole harness frame of `count` controls, 40 per row on a 39 by 19
// pixel grid; the theme, labels and layout constants are set up before the timed loop, so only the
// frame itself is measured.
void BM_HarnessFrameWithControls(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    toolkit::Harness h({1600.0f, 1000.0f});
    const ThemeColors c = theme::ice_colors();
    theme::apply(h.ctx(), c);
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i)
        labels.push_back("Item " + std::to_string(i));
    const int cols = 40;
    auto body = [&](Ui& ui) {
        for (int i = 0; i < count; ++i) {
            // Control i sits at column i % 40 and row i / 40; for example, i = 85 gives x = 4 + 5
            // * 39 = 199 and y = 4 + 2 * 19 = 42, and with 2000 controls the 50th row starts at y
            // = 935, inside the 1000-high window.
            float x = 4.0f + static_cast<float>(i % cols) * 39.0f;
            float y = 4.0f + static_cast<float>(i / cols) * 19.0f;
            Rect r = Rect::from_min_size({x, y}, {36.0f, 16.0f});
            Response resp =
                ui.interact(r, ui.id().with(static_cast<std::uint64_t>(i)), Sense::clicks());
            float hov = motion::hover_in(ui.ctx(), resp.id.with("hover"), resp.hovered);
            ui.painter().rect_filled(r, 4.0f, theme::mix(c.surface, c.surface_hover, hov));
            ui.painter().rect_stroke(r, 4.0f, {1.0f, c.border}, toolkit::StrokeKind::Inside);
            ui.painter().text(r.center(), Align2::center_center(), labels[i], FontId::regular(9.0f),
                              c.text);
        }
    };
    // The pointer at (500, 300) falls inside control 612 (column 12 spans x 472 to 508, row 15
    // spans y 289 to 305), so each frame paints one hovered control among the rest; three untimed
    // frames run before measuring.
    h.move_to({500.0f, 300.0f});
    h.frames(3, body);
    for (auto _ : state)
        h.frame(body);
    state.counters["controls"] = count;
}
BENCHMARK(BM_HarnessFrameWithControls)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
