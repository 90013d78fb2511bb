/*
 * Draws the frameless window's shell each frame. Disabled input while an overlay is open, the
 * outline and resize zones, then one of three layouts: full player, compact player, or the library
 * layout with its sidebar, content area, queue panel and player bar. The title bar and toasts come
 * after each layout's regions, so they paint on top of them. `shell_rects`, `library_rects` and
 * `step_view_fade` supply the geometry and the content fade, and `UiState` carries the queue, view
 * and sidebar state across frames.
 */
#include "ui/artwork/artwork_thumb.hpp"
#include "ui/chrome/title_bar.hpp"
#include "ui/motion/motion.hpp"
#include "ui/shell/layout.hpp"
#include "ui/shell/shell.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toasts/toasts.hpp"

#include <array>

namespace fenwa::ui {

namespace {

using toolkit::Align2;
using toolkit::CursorIcon;
using toolkit::Painter;
using toolkit::Stroke;
using toolkit::StrokeKind;
using toolkit::Vec2;

struct Zone {
    CursorIcon cursor;
    app::ResizeDirection direction;
};

// Indexed in the same order as `resize_zones` returns its rects (four corners NW, NE, SW, SE, then
// the top, bottom, left and right edges), so entry i gives zone i its cursor and resize direction.
constexpr std::array<Zone, 8> ZONES{{
    {CursorIcon::ResizeNwSe, app::ResizeDirection::NorthWest},
    {CursorIcon::ResizeNeSw, app::ResizeDirection::NorthEast},
    {CursorIcon::ResizeNeSw, app::ResizeDirection::SouthWest},
    {CursorIcon::ResizeNwSe, app::ResizeDirection::SouthEast},
    {CursorIcon::ResizeVertical, app::ResizeDirection::North},
    {CursorIcon::ResizeVertical, app::ResizeDirection::South},
    {CursorIcon::ResizeHorizontal, app::ResizeDirection::West},
    {CursorIcon::ResizeHorizontal, app::ResizeDirection::East},
}};

// A region whose content comes with a later part of the interface: its frame and its name, so
// the layout can be seen.
void placeholder(Ui& ui, const ThemeColors& c, Rect r, std::string_view name, float alpha = 1.0f,
                 float offset = 0.0f) {
    // A region under 2 points wide or tall is skipped, e.g. a queue panel still sliding open.
    if (r.width() < 2.0f || r.height() < 2.0f)
        return;
    // The clip is the region intersected with the current clip, so a region partly outside its
    // parent cannot draw beyond it.
    Painter p = ui.painter().with_clip_rect(r.intersect(ui.clip_rect()));
    p.rect_stroke(r.shrink(6.0f), 10.0f, Stroke{1.0f, c.border.faded(alpha)}, StrokeKind::Inside);
    // `offset` moves only the name vertically. `draw_shell` passes the view fade's offset here, so
    // the name slides while the frame stays put.
    p.text(r.center() + Vec2{0, offset}, Align2::center_center(), name, FontId::medium(13.0f),
           c.text_faint.faded(alpha));
}

std::string_view view_name(const View& v) {
    static constexpr std::array<std::string_view, 20> NAMES{
        "Songs",    "Artists",   "Albums",     "Playlists",     "Genres",
        "Recent",   "Favorites", "Recently added", "Most played", "Queue",
        "Settings", "AI integration", "YouTube download", "Folders", "Duplicates",
        "Artist",   "Album",     "Genre",      "Playlist",      "Search"};
    // The name is chosen by the variant's index, reduced modulo the table's 20 entries.
    return NAMES[v.value.index() % NAMES.size()];
}

void resize_zones_and_outline(Ui& ui, const ThemeColors& c, Rect outer, app::WindowDrag* window) {
    const auto zones = resize_zones(outer);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        // Each zone gets its own id by index, so the eight drags are tracked apart.
        Response r = ui.interact(zones[i], Id::from("resize_edge").with(static_cast<std::uint64_t>(i)),
                                 Sense::drags());
        if (r.hovered)
            ui.ctx().set_cursor(ZONES[i].cursor);
        // A resize starts only on the frame the drag begins, only when the press landed on this
        // zone, and only when a window handle exists.
        if (r.drag_started && r.pointer_down_on && window)
            window->begin_resize(ZONES[i].direction);
    }
    Painter& p = ui.painter();
    p.rect_stroke(outer.shrink(0.5f), 0.0f, Stroke{1.0f, c.border}, StrokeKind::Inside);
    const float x1 = outer.right(), y1 = outer.bottom();
    // Three diagonal strokes, inset 7, 11 and 15 points, drawn across the bottom-right corner as a
    // grip.
    for (float d : {7.0f, 11.0f, 15.0f})
        p.line_segment({x1 - d, y1 - 3.0f}, {x1 - 3.0f, y1 - d}, Stroke{1.0f, c.text_faint});
}

void sidebar_frame(Ui& ui, const ThemeColors& c, UiState& state, const ShellRects& sr,
                   const LibraryRects& lr) {
    const float s = lr.sidebar_w;
    const float x0 = sr.inner.left();
    Painter& p = ui.painter();
    p.rect_filled(lr.sidebar, 0.0f, c.panel);

    // The upper region runs from 12 points below the title bar down to 288 points above the player
    // bar. The lower block holds the rest, from 280 above down to 12 above.
    const Rect scroll = Rect::from_min_max({x0 + 12.0f, sr.top + 12.0f},
                                           {x0 + s - 12.0f, sr.bottom - 288.0f});
    Ui region = ui.child(scroll, Layout::top_down(), ui.make_id("sidebar_region"));
    region.set_spacing({region.spacing().x, 2.0f});
    const bool reveal = !state.sidebar_last || !(state.sidebar_last->view == state.view) ||
                        state.sidebar_last->width != scroll.width() ||
                        state.sidebar_last->height != scroll.height();
    (void)reveal; // handed to the sidebar body once it exists
    placeholder(region, c, scroll, "Sidebar");
    // Records the view and size of this pass so the next frame can compare against them.
    state.sidebar_last = SidebarPass{state.view, scroll.width(), scroll.height()};

    p.line_segment({x0 + 12.0f, sr.bottom - 288.0f}, {x0 + s - 12.0f, sr.bottom - 288.0f},
                   Stroke{1.0f, c.border});
    const Rect lower = Rect::from_min_max({x0 + 12.0f, sr.bottom - 280.0f},
                                          {x0 + s - 12.0f, sr.bottom - 12.0f});
    Ui block = ui.child(lower, Layout::top_down(), ui.make_id("sidebar_lower"));
    placeholder(block, c, lower, "Other and library buttons");
    // The sidebar's right border is drawn over the full height between the title bar and the
    // player bar.
    p.line_segment({x0 + s, sr.top}, {x0 + s, sr.bottom}, Stroke{1.0f, c.border});
}

} // namespace

void draw_shell(Ui& ui, ShellCtx& ctx) {
    const ThemeColors& c = ctx.colors;
    UiState& state = ctx.ui;
    const UiSnapshot& snap = ctx.snapshot;

    const bool overlay = overlay_open(state);
    // Everything the shell draws this frame ignores input while an overlay is open, so the overlay
    // layer takes it.
    if (overlay)
        ui.disable();

    const ShellRects sr = shell_rects(ui.max_rect(), snap.maximized);
    ui.painter().rect_filled(sr.outer, 0.0f, c.bg);
    // The resize zones exist only for a non-maximised window, whose inner rect is inset by the
    // margin they sit in.
    if (!snap.maximized)
        resize_zones_and_outline(ui, c, sr.outer, ctx.window);

    if (state.full_player_open) {
        placeholder(ui, c, sr.inner, "Full player");
        chrome::title_bar(ui, sr.title, state, snap, c, ctx.logo, ctx.actions, ctx.window);
        show_toasts(ui, state, c, sr.inner, ctx.actions);
        return;
    }
    if (snap.compact_mode) {
        placeholder(ui, c, Rect::from_min_max({sr.inner.left(), sr.top}, sr.inner.max),
                    "Player bar");
        chrome::title_bar(ui, sr.title, state, snap, c, ctx.logo, ctx.actions, ctx.window);
        show_toasts(ui, state, c, sr.inner, ctx.actions);
        // In compact mode an open overlay pushes a ToggleMiniPlayer action on each frame it stays
        // open.
        if (overlay)
            ctx.actions.push_back(Action{Action::ToggleMiniPlayer{}});
        return;
    }

    const float w = sr.inner.width();
    // The queue width eases linearly towards 320 or 0. `library_rects` lays out the current
    // animated value, so the content area narrows in step with the panel.
    const float q = motion::anim_value(ui.ctx(), Id::from("queue_panel_w"),
                                       queue_target(w, state.queue_panel_open),
                                       QUEUE_SLIDE_SECONDS);
    const LibraryRects lr = library_rects(sr, q);
    if (lr.sidebar_w > 0.0f)
        sidebar_frame(ui, c, state, sr, lr);

    const ViewTransition vt =
        step_view_fade(state.view_fade, state.skip_view_fade, view_hash(state.view), ctx.dt);
    // A repaint is requested while the fade runs, so the fade keeps advancing without input.
    if (vt.running)
        ui.ctx().request_repaint();
    placeholder(ui, c, lr.content, view_name(state.view), vt.alpha, vt.offset);

    // Below 1 point the panel is not drawn at all, which avoids a hairline while it is closed.
    if (q > 1.0f) {
        ui.painter().rect_filled(lr.queue, 0.0f, c.panel);
        placeholder(ui, c, lr.queue, "Queue panel");
    }
    // The title bar is drawn after the content and queue, so it paints above anything spilling
    // upward.
    chrome::title_bar(ui, sr.title, state, snap, c, ctx.logo, ctx.actions, ctx.window);
    ui.painter().rect_filled(lr.player_bar, 0.0f, c.panel);
    placeholder(ui, c, lr.player_bar, "Player bar");
    show_toasts(ui, state, c, sr.inner, ctx.actions);
}

} // namespace fenwa::ui
