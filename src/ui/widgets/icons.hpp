#pragma once

// The interface's glyphs, drawn as vector shapes into a rectangle in a colour. Painters keep no
// state; stroke widths are absolute pixels and do not grow with the rectangle.

#include "ui/toolkit/painter.hpp"

#include <array>

namespace fenwa::ui::widgets {

// The common shape of the painters that take no extra argument.
using IconPainter = void (*)(Painter& painter, Rect rect, Color32 colour);

// The ten corners of a five-pointed star, outer and inner alternating, the first straight up
// from the star's centre, running clockwise on screen.
std::array<Vec2, 10> star_points(Rect rect);

void icon_star(Painter& p, Rect rect, Color32 colour);
void icon_play(Painter& p, Rect rect, Color32 colour);
void icon_drag_grip(Painter& p, Rect rect, Color32 colour);
void icon_list(Painter& p, Rect rect, Color32 colour);
void icon_moon(Painter& p, Rect rect, Color32 colour);
void icon_note(Painter& p, Rect rect, Color32 colour);
void icon_playlist(Painter& p, Rect rect, Color32 colour);
void icon_person(Painter& p, Rect rect, Color32 colour);
void icon_rows(Painter& p, Rect rect, Color32 colour);
void icon_paint_palette(Painter& p, Rect rect, Color32 colour);
void icon_sliders(Painter& p, Rect rect, Color32 colour);
void icon_download(Painter& p, Rect rect, Color32 colour);

// t in 0..1: 0 the play triangle, 1 the two pause bars, a morph between.
void icon_play_pause(Painter& p, Rect rect, Color32 colour, float t);
// direction +1 next, -1 previous.
void icon_skip(Painter& p, Rect rect, Color32 colour, float direction);
void icon_heart(Painter& p, Rect rect, Color32 colour, bool filled);
// Angle in degrees: 0 points left, 90 up, 180 right, -90 down.
void icon_chevron(Painter& p, Rect rect, Color32 colour, float angle_degrees);
// A filled arrowhead around `point` along `direction`, its tip 0.5 size ahead of the point.
void icon_arrowhead(Painter& p, Vec2 point, Vec2 direction, Color32 colour, float size);

} // namespace fenwa::ui::widgets
