#pragma once

// The frame shell's geometry and its view transition, as pure functions so they can be checked
// without drawing.

#include "app/model/ui_state.hpp"
#include "ui/toolkit/geometry.hpp"

#include <cstdint>

namespace fenwa::ui {

using toolkit::Rect;

inline constexpr float WINDOW_MARGIN = 8.0f;
inline constexpr float TITLE_HEIGHT = 44.0f;
inline constexpr float PLAYER_BAR_HEIGHT = 104.0f;
inline constexpr float SIDEBAR_WIDTH = 232.0f;
inline constexpr float SIDEBAR_MIN_WINDOW = 820.0f;
inline constexpr float QUEUE_WIDTH = 320.0f;
inline constexpr float QUEUE_MIN_WINDOW = 1120.0f;
inline constexpr float QUEUE_SLIDE_SECONDS = 0.26f;

struct ShellRects {
    Rect outer;
    Rect inner;
    Rect title;
    float top = 0.0f;    // bottom edge of the title bar
    float bottom = 0.0f; // top edge of the player bar
};

ShellRects shell_rects(Rect outer, bool maximized);

// The sidebar's width for an inner width: 232 from 820 points up, else none.
float sidebar_width(float inner_width);
// The width the queue panel slides towards.
float queue_target(float inner_width, bool queue_open);

struct LibraryRects {
    float sidebar_w = 0.0f;
    Rect sidebar;
    Rect content;
    Rect queue; // drawn only while wider than 1 point
    Rect player_bar;
};

// The library layout with the queue panel's current (animated) width.
LibraryRects library_rects(const ShellRects& shell, float queue_width);

// The eight resize zones in order: four corners (NW, NE, SW, SE), then the top, bottom, left
// and right edges.
std::array<Rect, 8> resize_zones(Rect outer);

// What the view dispatcher fades the content area by.
struct ViewTransition {
    float alpha = 1.0f;
    float offset = 0.0f;
    bool running = false;
};

// SipHash-1-3 with zero keys over the view's variant index and its argument.
std::uint64_t view_hash(const View& view);

// Advances the transition by `dt` towards the view whose hash is `h`.
ViewTransition step_view_fade(ViewFade& fade, bool& skip, std::uint64_t h, float dt);

// An overlay is open: the palette, the shortcut sheet, the inspector, a confirm or the editor.
bool overlay_open(const UiState& state);

// The search launcher's width for a title strip: hidden unless above 120.
float launcher_width(float title_width, bool mini);

} // namespace fenwa::ui
