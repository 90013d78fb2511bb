/*
 * Text helpers the widgets share: ellipsis truncation, word wrapping into a galley, galley and
 * letter-spaced painting, a shadowed raised surface, now-playing bars, a per-id change detector,
 * first-letter capitals and the focus ring. Truncation and wrapping cut only at code-point
 * boundaries. They find the longest fitting prefix by binary search over those boundaries,
 * measuring through the fonts. When rows run out, layout_wrapped hands its last row to
 * truncate_to_width.
 */
#include "ui/widgets/text.hpp"

#include "util/unicode.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fenwa::ui::widgets {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

// Byte offsets of every code-point boundary, the end included.
std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> out;
    std::size_t pos = 0;
    // Offset 0 goes in first, so empty text gives {0}, and index 0 always means keeping nothing.
    out.push_back(0);
    while (pos < text.size()) {
        util::next_code_point(text, pos);
        out.push_back(pos);
    }
    return out;
}

// The kept part without trailing white space (any Unicode White_Space).
std::string_view trim_end(std::string_view text) {
    return util::trim_end(text);
}

// What the change detector keeps, a type of its own so that other values under the same id
// never collide with it.
struct LastPair {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> value;
};

} // namespace

std::string truncate_to_width(std::string_view text, float max_width,
                              const std::function<float(std::string_view)>& width_of) {
    // Written as a negation so a NaN width also returns empty.
    if (!(max_width > 0.0f))
        return {};
    if (width_of(text) <= max_width)
        return std::string(text);
    const std::vector<std::size_t> cuts = boundaries(text);
    // mid rounds up so the loop ends; lo only ever moves to cuts whose prefix plus ellipsis fits.
    // If none fits, lo stays 0 and the result is the bare ellipsis, which may still be too wide.
    std::size_t lo = 0, hi = cuts.size() - 1;
    std::string candidate;
    while (lo < hi) {
        std::size_t mid = (lo + hi + 1) / 2;
        candidate.assign(text.substr(0, cuts[mid]));
        candidate += ELLIPSIS;
        if (width_of(candidate) <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Trailing white space goes before the ellipsis, so "Hello world" cut after "Hello " gives
    // "Hello…"; trimming never widens the text.
    std::string_view kept = trim_end(text.substr(0, cuts[lo]));
    std::string out(kept);
    out += ELLIPSIS;
    return out;
}

std::string truncate_to_width(toolkit::Fonts& fonts, std::string_view text, float max_width,
                              FontId font) {
    return truncate_to_width(text, max_width,
                             [&](std::string_view t) { return fonts.measure(t, font).x; });
}

Galley layout_wrapped(toolkit::Fonts& fonts, std::string_view text, FontId font, float wrap_width,
                      std::size_t max_rows) {
    Galley g;
    g.font = font;
    g.line_height = fonts.line_height(font);
    // A non-finite wrap width means effectively no wrapping, and widths below 1 are raised to 1.
    const float width = std::isfinite(wrap_width) ? std::max(wrap_width, 1.0f) : 1e9f;
    auto fits = [&](std::string_view t) { return fonts.measure(t, font).x <= width; };
    std::vector<std::string> lines;
    std::size_t rest_at = text.size(); // where the text left over after the last row starts
    std::size_t pos = 0;
    // The second condition makes empty text yield one empty row, one line high, and the break
    // below stops it repeating.
    while (pos < text.size() || (pos == 0 && text.empty())) {
        // With max_rows 0 no row is made, and the elision step below is skipped because lines is
        // empty.
        if (lines.size() == max_rows) {
            rest_at = pos;
            break;
        }
        // One paragraph line: up to the next line break.
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view para = text.substr(pos, end - pos);
        if (fits(para)) {
            lines.emplace_back(para);
            pos = nl == std::string_view::npos ? text.size() : nl + 1;
            if (text.empty())
                break;
            continue;
        }
        // The longest prefix that fits, preferring a break after a space.
        const std::vector<std::size_t> cuts = boundaries(para);
        // lo starts at 1, so a row takes at least one code point even when that alone is too wide,
        // and each pass makes progress.
        std::size_t lo = 1, hi = cuts.size() - 1;
        while (lo < hi) {
            std::size_t mid = (lo + hi + 1) / 2;
            if (fits(para.substr(0, cuts[mid])))
                lo = mid;
            else
                hi = mid - 1;
        }
        std::size_t cut = cuts[lo];
        // Breaks after the last space in the fitting prefix, or a space just past it: "hello
        // world" with "hello wo" fitting cuts at 6, giving "hello" then "world". A space at 0 is
        // ignored to avoid an empty row.
        std::size_t space =
            para.substr(0, cut + (cut < para.size() && para[cut] == ' ' ? 1 : 0)).rfind(' ');
        if (space != std::string_view::npos && space > 0)
            cut = space + 1;
        lines.emplace_back(util::trim_end(para.substr(0, cut)));
        pos += cut;
        // Spaces at the break are skipped so the next row does not start with them.
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    }
    if (rest_at < text.size() && !lines.empty()) {
        // The leftover text joins the last row after a space and is truncated; elided is set only
        // if that cut something.
        std::string last = lines.back() + " " + std::string(text.substr(rest_at));
        std::string cut = truncate_to_width(fonts, last, width, font);
        g.elided = cut != last;
        lines.back() = std::move(cut);
    }
    for (const std::string& l : lines)
        g.size.x = std::max(g.size.x, fonts.measure(l, font).x);
    g.size.y = g.line_height * static_cast<float>(lines.size());
    g.lines = std::move(lines);
    return g;
}

void paint_galley(Painter& painter, Vec2 top_left, const Galley& galley, Color32 colour) {
    float y = top_left.y;
    for (const std::string& line : galley.lines) {
        painter.text({top_left.x, y}, Align2::left_top(), line, galley.font, colour);
        y += galley.line_height;
    }
}

float paint_tracked_text(Painter& painter, float x, float centre_y, std::string_view text,
                         FontId font, Color32 colour, float spacing) {
    if (text.empty() || !painter.fonts())
        return 0.0f;
    const float start = x;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t begin = pos;
        util::next_code_point(text, pos);
        std::string_view ch = text.substr(begin, pos - begin);
        Vec2 size = painter.fonts()->measure(ch, font);
        // Zero-width code points are not painted but still add spacing. The return drops the final
        // spacing: widths 7 and 8 with spacing 2 give 17.
        if (size.x > 0.0f)
            painter.text({x, centre_y - size.y / 2.0f}, Align2::left_top(), ch, font, colour);
        x += size.x + spacing;
    }
    return std::max(x - spacing - start, 0.0f);
}

void paint_raised_surface(Painter& painter, const ThemeColors& colors, Rect rect, float radius) {
    const int a = colors.surface_shadow_alpha;
    for (int k = 0; k <= 4; ++k) {
        // Layers k 0..4 grow 2.4 per side and drop 1.6 each, painted before the surface; alpha 20
        // gives 20, 16, 12, 8, 4, and the last layer never falls below 3.
        int alpha = k < 4 ? a - 4 * k : std::max(a - 16, 3);
        alpha = std::clamp(alpha, 0, 255);
        const float kf = static_cast<float>(k);
        Rect layer = rect.expand(2.4f * kf).translate({0.0f, 1.6f * kf});
        painter.rect_filled(layer, std::round(radius + 2.0f * kf),
                            Color32::black_alpha(static_cast<std::uint8_t>(alpha)));
    }
    painter.rect_filled(rect, radius, colors.surface);
    painter.rect_stroke(rect, radius, {1.0f, colors.border}, toolkit::StrokeKind::Inside);
}

void now_playing_bars(Ui& ui, Rect rect, Color32 colour, bool playing) {
    const float h = rect.height();
    const float cx = rect.center().x;
    // Three 2.4-wide bars on a 5-pixel pitch around the centre.
    const float lefts[3] = {cx - 6.2f, cx - 1.2f, cx + 3.8f};
    const float t = static_cast<float>(ui.ctx().time()) * 5.2f;
    for (int i = 0; i < 3; ++i) {
        float bar = 0.3f * h;
        if (playing) {
            // Each bar is 0.7 radians behind the previous one, swinging between 0.28 and 0.9 of
            // the height; stopped bars sit at 0.3.
            float wave = 0.5f + 0.5f * std::sin(t + 0.7f * static_cast<float>(i));
            bar = h * (0.28f + 0.62f * std::pow(std::max(wave, 0.0f), 0.75f));
        }
        Rect r{{lefts[i], rect.max.y - bar}, {lefts[i] + 2.4f, rect.max.y}};
        ui.painter().rect_filled(r, 1.0f, colour);
    }
    // A repaint is requested only while playing, to keep the bars moving.
    if (playing)
        ui.ctx().request_repaint();
}

bool changed_since_last_frame(toolkit::Context& ctx, Id id,
                              std::optional<std::pair<std::uint64_t, std::uint64_t>> value,
                              bool enabled) {
    LastPair* last = ctx.memory().get<LastPair>(id);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> before;
    if (last)
        before = last->value;
    // Disabling clears the stored value, so the first value after re-enabling reports a change.
    if (!enabled) {
        ctx.memory().insert(id, LastPair{});
        return false;
    }
    ctx.memory().insert(id, LastPair{value});
    // The first frame with a value reports true because nothing was stored; a missing value never
    // reports a change.
    return value.has_value() && before != value;
}

std::string capitalize_first(std::string_view text) {
    if (text.empty())
        return {};
    std::size_t pos = 0;
    util::next_code_point(text, pos);
    // Only the first code point goes through util::to_upper; the rest is copied unchanged.
    std::string out = util::to_upper(text.substr(0, pos));
    out.append(text.substr(pos));
    return out;
}

void paint_focus_ring(Painter& painter, Rect rect, float radius, Color32 accent) {
    // The ring sits 2 pixels outside the rectangle, stroked 1.5 wide outward.
    painter.rect_stroke(rect.expand(2.0f), radius, {1.5f, accent}, toolkit::StrokeKind::Outside);
}

} // namespace fenwa::ui::widgets
