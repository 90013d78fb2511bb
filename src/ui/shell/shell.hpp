#pragma once

// The frame's two layers: the shell, which fills the window, and above it the modal overlays.

#include "app/model/snapshot.hpp"

namespace fenwa::ui {

// Draws the frame shell into the whole window, then, when `overlays` is set, the overlay layer
// above it (inset by the 8-pixel resize border unless the window is maximised).
void draw_frame_layers(ShellCtx& shell, bool overlays);

// The content of the window's full-size area.
void draw_shell(ShellCtx& shell);

} // namespace fenwa::ui
