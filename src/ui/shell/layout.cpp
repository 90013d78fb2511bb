/*
 * Pure geometry and state stepping for the shell. It splits the window into the title, sidebar,
 * content, queue and player bar rects, and lays out the eight resize zones. It also hashes a
 * `View` to a 64-bit value and steps the content area's two-phase fade towards the view with that
 * hash. `draw_shell` calls `shell_rects`, then `library_rects` with the animated queue width, then
 * `step_view_fade` with `view_hash` of the current view on each frame.
 */
#include "ui/shell/layout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

namespace fenwa::ui {

ShellRects shell_rects(Rect outer, bool maximized) {
    ShellRects r;
    r.outer = outer;
    // When maximised there is no margin, so the content reaches the screen edges.
    r.inner = maximized ? outer : outer.shrink(WINDOW_MARGIN);
    r.top = r.inner.top() + TITLE_HEIGHT;
    r.bottom = r.inner.bottom() - PLAYER_BAR_HEIGHT;
    r.title = Rect::from_min_max(r.inner.min, {r.inner.right(), r.top});
    return r;
}

float sidebar_width(float inner_width) {
    return inner_width >= SIDEBAR_MIN_WINDOW ? SIDEBAR_WIDTH : 0.0f;
}

float queue_target(float inner_width, bool queue_open) {
    return inner_width >= QUEUE_MIN_WINDOW && queue_open ? QUEUE_WIDTH : 0.0f;
}

LibraryRects library_rects(const ShellRects& shell, float q) {
    const Rect& in = shell.inner;
    LibraryRects r;
    r.sidebar_w = sidebar_width(in.width());
    const float s = r.sidebar_w;
    r.sidebar = Rect::from_min_max({in.left(), shell.top}, {in.left() + s, shell.bottom});
    // The content takes what the sidebar and the current queue width leave. For example, an inner
    // width of 1200 with the sidebar at 232 and the queue fully open at 320 leaves 648.
    r.content = Rect::from_min_max({in.left() + s, shell.top}, {in.right() - q, shell.bottom});
    r.queue = Rect::from_min_max({in.right() - q, shell.top}, {in.right(), shell.bottom});
    r.player_bar = Rect::from_min_max({in.left(), shell.bottom}, in.max);
    return r;
}

std::array<Rect, 8> resize_zones(Rect o) {
    const float x0 = o.left(), y0 = o.top(), x1 = o.right(), y1 = o.bottom();
    auto r = [](float a, float b, float c, float d) { return Rect::from_min_max({a, b}, {c, d}); };
    // The corners are 20 by 20 squares. The edges are 8 points thick and run between the corners,
    // so no zones overlap.
    return {r(x0, y0, x0 + 20, y0 + 20), r(x1 - 20, y0, x1, y0 + 20),
            r(x0, y1 - 20, x0 + 20, y1), r(x1 - 20, y1 - 20, x1, y1),
            r(x0 + 20, y0, x1 - 20, y0 + 8), r(x0 + 20, y1 - 8, x1 - 20, y1),
            r(x0, y0 + 20, x0 + 8, y1 - 20),  r(x1 - 8, y0 + 20, x1, y1 - 20)};
}

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return std::rotl(x, b); }

struct Sip {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull,
                  v2 = 0x6c7967656e657261ull, v3 = 0x7465646279746573ull;
    // The standard SipHash round over the four state words.
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
};

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> data) {
    Sip s;
    const std::size_t n = data.size();
    std::size_t i = 0;
    // Full 8-byte blocks are read little-endian, one compression round each.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = 0;
        for (int k = 0; k < 8; ++k)
            m |= static_cast<std::uint64_t>(data[i + k]) << (8 * k);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The final block carries the message length modulo 256 in its top byte and the remaining 0 to
    // 7 bytes below it.
    std::uint64_t b = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t k = 0; i + k < n; ++k)
        b |= static_cast<std::uint64_t>(data[i + k]) << (8 * k);
    s.v3 ^= b;
    s.round();
    s.v0 ^= b;
    // Finalisation: the constant is XORed into v2, then three rounds run before folding the four
    // words together.
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int k = 0; k < 8; ++k)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void put_text(std::vector<std::uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    // The 0xFF terminator marks the end of the text in the hashed bytes.
    out.push_back(0xFF);
}

} // namespace

std::uint64_t view_hash(const View& view) {
    std::vector<std::uint8_t> bytes;
    // The variant index comes first, so views that take no argument still hash apart. The views
    // with an argument add their name, key or id.
    put_u64(bytes, view.value.index());
    if (auto* a = std::get_if<View::Artist>(&view.value))
        put_text(bytes, a->name);
    else if (auto* al = std::get_if<View::Album>(&view.value))
        put_text(bytes, al->key);
    else if (auto* g = std::get_if<View::Genre>(&view.value))
        put_text(bytes, g->name);
    else if (auto* p = std::get_if<View::Playlist>(&view.value))
        put_u64(bytes, static_cast<std::uint64_t>(p->id));
    return siphash13(bytes);
}

ViewTransition step_view_fade(ViewFade& f, bool& skip, std::uint64_t h, float dt) {
    // A skip jumps straight to the new view with no fade, then clears the flag so it applies to
    // only one frame.
    if (skip) {
        f.shown = h;
        f.state = 0;
        f.t = 1.0f;
        skip = false;
        return {};
    }
    if (h == f.shown && f.state == 0)
        return {};
    // A new target starts a fade from 0 only when idle. If the target changes mid-fade, `t` is
    // kept and the fade continues towards the newer hash.
    if (h != f.shown && !(f.state == 1 && f.target == h)) {
        if (f.state == 0)
            f.t = 0.0f;
        f.state = 1;
        f.target = h;
    }
    // The 0.001 floor keeps a zero or negative duration from dividing by zero.
    f.t = std::min(f.t + dt / std::max(f.duration, 0.001f), 1.0f);
    // The content swaps at the midpoint: the first half fades the old view out, the second fades
    // the new one in.
    if (f.t >= 0.5f)
        f.shown = f.target;
    if (f.t >= 1.0f) {
        f.state = 0;
        f.shown = h;
        return {};
    }
    ViewTransition v;
    v.running = true;
    if (f.t >= 0.5f) {
        const float u = std::clamp(2.0f * (f.t - 0.5f), 0.0f, 1.0f);
        // Example: at t = 0.75, u = 0.5, so alpha = 1 - 0.125 = 0.875 and the offset is 1.25
        // points, easing down to 0.
        const float e = 1.0f - std::pow(1.0f - u, 3.0f);
        v.alpha = e;
        v.offset = 10.0f * (1.0f - e);
    } else {
        const float u = std::min(2.0f * f.t, 1.0f);
        // Example: at t = 0.25, u = 0.5, so alpha = 0.875 and the offset is -1.25, heading towards
        // -10 at the midpoint.
        v.alpha = 1.0f - u * u * u;
        v.offset = -10.0f * u * u * u;
    }
    return v;
}

bool overlay_open(const UiState& s) {
    return s.palette_open || s.shortcuts_open || s.inspector_track.has_value() ||
           s.confirm_dialog.has_value() || s.metadata_editor.has_value();
}

float launcher_width(float title_width, bool mini) {
    const float caption = mini ? 138.0f : 184.0f;
    // The width is what remains after the caption strip and 320 points, capped at 220. Example: a
    // 600-point strip, not mini, gives 600 - 184 - 320 = 96. A 1000-point strip gives 220.
    return std::clamp(title_width - caption - 320.0f, 0.0f, 220.0f);
}

} // namespace fenwa::ui
