#pragma once

// Cover thumbnails. Each visible thumbnail asks for its picture by adding its key to the frame's
// request set; the application loads the asked-for covers for the following frames.

#include "app/model/snapshot.hpp"
#include "ui/toolkit/ui.hpp"

#include <optional>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace fenwa::ui::widgets {

// The per-frame request set lives in the toolkit's memory under this id.
toolkit::Id artwork_request_id();
// A frame asks for at most this many covers, the size of the texture cache.
inline constexpr std::size_t ARTWORK_REQUEST_MAX = 96;

using ArtworkRequests = std::set<std::string, std::less<>>;

// Takes the whole request set out of the toolkit's memory, leaving it empty.
ArtworkRequests take_artwork_requests(toolkit::Context& ctx);

void artwork_thumb(Ui& ui, toolkit::Rect rect, std::optional<std::string_view> key,
                   const ArtworkTextures& artwork, const ThemeColors& colors, float corner_radius,
                   float opacity, float zoom);

} // namespace fenwa::ui::widgets
