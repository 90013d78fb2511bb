#pragma once

// The frame shell: lays out the frameless window each frame (resize edges, outline, title bar,
// sidebar column, content area, queue panel, player bar, toasts) and owns the content area's
// view transition. The frame's two layers: the shell, which fills the window, and above it the
// modal overlays.

#include "app/model/snapshot.hpp"
#include "ui/toolkit/ui.hpp"

namespace fenwa::ui {

// Draws the frame shell into the whole window, then, when `overlays` is set, the overlay layer
// above it (inset by the 8-pixel resize border unless the window is maximised). Used while the
// application draws without a toolkit context: it paints the background only.
void draw_frame_layers(ShellCtx& shell, bool overlays);

// The whole window's layout, drawn into the root panel's `ui`.
void draw_shell(Ui& ui, ShellCtx& shell);

} // namespace fenwa::ui
