#pragma once

// Draws the stack of toasts over the bottom centre of the window, newest lowest, with the Undo
// button of the toasts that carry an action.

#include "app/model/snapshot.hpp"
#include "ui/toolkit/ui.hpp"

namespace fenwa::ui {

// A toast's opacity at `age` seconds: fades in over 0.22 s and out over the last 0.45 s of its
// lifetime (`lifetime` seconds).
float toast_opacity(float age, float lifetime);

void show_toasts(Ui& ui, UiState& state, const ThemeColors& colors, toolkit::Rect area,
                 ActionList& actions, const util::Clock& clock = util::system_clock());

} // namespace fenwa::ui
