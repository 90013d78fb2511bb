#pragma once

// The frame shell: lays out the frameless window each frame (resize edges, outline, title bar,
// sidebar column, content area, queue panel, player bar, toasts) and owns the content area's
// view transition. The frame's two layers: the shell, which fills the window, and above it the
// modal overlays.

#include "app/model/snapshot.hpp"
#include "ui/toolkit/ui.hpp"

namespace fenwa::ui {

// The shell's layer: the window's background, then the shell, into the root panel's `ui`.
void draw_frame(Ui& root, ShellCtx& shell);

// The "modal_overlay" layer above the shell, for the open modal overlay: the whole window when
// it is maximised, else inside the 8-point resize border.
void draw_overlay_layer(toolkit::Context& ctx, ShellCtx& shell);

// The whole window's layout, drawn into the root panel's `ui`.
void draw_shell(Ui& ui, ShellCtx& shell);

} // namespace fenwa::ui
