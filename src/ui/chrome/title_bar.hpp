#pragma once

// The frameless window's own title bar: drag handle, logo and name, scan indicator, the search
// launcher that opens the command palette, and the caption buttons.

#include "app/model/snapshot.hpp"
#include "ui/toolkit/ui.hpp"

#include <optional>

namespace fenwa::ui::chrome {

using toolkit::Rect;
using toolkit::Response;

inline constexpr float CAPTION_W = 46.0f;
inline constexpr float CAPTION_H = 44.0f;

// The caption strip's width: three buttons in the mini player, else four.
inline float caption_width(bool mini) { return mini ? 138.0f : 184.0f; }

void title_bar(Ui& ui, Rect title_rect, UiState& state, const UiSnapshot& snapshot,
               const ThemeColors& colors, const std::optional<Texture>& logo,
               ActionList& actions, app::WindowDrag* window);

// The maximise or restore button at (left, top); the caller attaches tooltip and action.
Response caption_button(Ui& ui, const ThemeColors& colors, float left, float top,
                        std::string_view label, bool restore);

} // namespace fenwa::ui::chrome
