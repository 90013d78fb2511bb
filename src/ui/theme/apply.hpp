#pragma once

// Installing the colour record into ImGui's own style, so that stock text fields, scroll bars,
// menus, popups and tooltips match the interface's own controls.

#include "ui/theme/theme.hpp"
#include "ui/toolkit/context.hpp"

namespace fenwa::ui::theme {

// Installs `colors` into the toolkit's style and keeps a copy as the applied record.
void apply(toolkit::Context& ctx, const ThemeColors& colors);
// The record applied last, if any.
const ThemeColors* applied(toolkit::Context& ctx);
// Applies `colors` when no record was applied yet or the applied one differs in any field;
// true when it applied.
bool apply_if_changed(toolkit::Context& ctx, const ThemeColors& colors);

} // namespace fenwa::ui::theme
