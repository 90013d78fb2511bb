/*
 * Draws a cover thumbnail and collects the covers that visible thumbnails ask for. artwork_thumb
 * adds its key to a set kept in the toolkit's memory, and take_artwork_requests swaps that set out
 * for the caller, leaving it empty for the next frame. If a texture for the key is already in the
 * artwork map, the image is drawn cropped by zoom with an edge stroke; otherwise a diamond is
 * drawn on the faded background.
 */
#include "ui/artwork/artwork_thumb.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace fenwa::ui::widgets {

using toolkit::Rect;
using toolkit::Stroke;
using toolkit::StrokeKind;
using toolkit::Vec2;

toolkit::Id artwork_request_id() { return Id::from("visible-artwork-requests"); }

// Gives an empty set when no thumbnail has inserted one.
ArtworkRequests take_artwork_requests(toolkit::Context& ctx) {
    ArtworkRequests out;
    if (auto* set = ctx.memory().get<ArtworkRequests>(artwork_request_id()))
        out.swap(*set);
    return out;
}

void artwork_thumb(Ui& ui, Rect rect, std::optional<std::string_view> key,
                   const ArtworkTextures& artwork, const ThemeColors& c, float corner_radius,
                   float opacity, float zoom) {
    // Thumbnails off screen neither request a cover nor draw.
    if (!ui.is_rect_visible(rect))
        return;
    if (key) {
        auto& set = ui.ctx().memory().get_or_insert<ArtworkRequests>(artwork_request_id(), {});
        // Keys beyond the cap are dropped for this frame; a repeated key is stored once.
        if (set.size() < ARTWORK_REQUEST_MAX && !set.contains(*key))
            set.emplace(*key);
    }
    // std::clamp passes NaN through unchanged, so NaN is mapped to 0 first.
    const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    const float r = std::floor(std::clamp(corner_radius, 0.0f, 255.0f));
    toolkit::Painter& p = ui.painter();
    p.rect_filled(rect, r, c.surface_alt.faded(o));

    if (key) {
        auto it = artwork.find(std::string(*key));
        if (it != artwork.end()) {
            // Half the width of the sampled texture square. Zoom 2 gives d = 0.25, so only the
            // centre half of the texture is drawn; zoom below 1 counts as 1, which draws the whole
            // texture.
            const float d = 0.5f / std::max(zoom, 1.0f);
            // The tint is premultiplied, so every channel carries the opacity: o = 0.5 gives 127.
            const auto a = static_cast<std::uint8_t>(255.0f * o);
            toolkit::Painter clipped = p.with_clip_rect(rect.intersect(p.clip_rect()));
            clipped.image(toolkit::TextureId{static_cast<std::uintptr_t>(it->second.id)}, rect,
                          Rect::from_min_max({0.5f - d, 0.5f - d}, {0.5f + d, 0.5f + d}),
                          Color32::from_rgba_premultiplied(a, a, a, a), r);
            p.rect_stroke(rect, r, Stroke{1.0f, c.artwork_edge.faded(o)}, StrokeKind::Inside);
            return;
        }
    }
    // Placeholder diamond whose half-diagonal is 0.16 of the width: 16 px for a 100 px thumbnail.
    const Vec2 m = rect.center();
    const float k = 0.16f * rect.width();
    const std::array<Vec2, 4> diamond{Vec2{m.x, m.y - k}, Vec2{m.x + k, m.y},
                                      Vec2{m.x, m.y + k}, Vec2{m.x - k, m.y}};
    p.polygon_filled(diamond, c.accent_deep.faded(o));
}

} // namespace fenwa::ui::widgets
