#pragma once

// The horizontal slider of every continuous setting drawn in the interface's own look, with
// pointer, keyboard and screen-reader input.

#include "ui/theme/theme.hpp"
#include "ui/toolkit/ui.hpp"

#include <optional>
#include <utility>

namespace fenwa::ui::widgets {

// Adds a slider `width` x 40 at the layout cursor. The option holds the value the pointer, a key
// or the screen reader produced this frame (the response is marked changed when it differs).
// A range with min above max acts as min = max, and a NaN value as min.
std::pair<Response, std::optional<float>> slider(Ui& ui, const ThemeColors& colors, float width,
                                                 float value, float min, float max, Color32 fill,
                                                 bool emphasized);
// The keyboard and screen-reader change for a slider response: whether the value changed, and
// the value.
std::pair<bool, float> slider_input(Ui& ui, const Response& response, float value, float min,
                                    float max, float step);
// The screen reader's increment, decrement and set-value requests aimed at this response.
std::pair<bool, float> slider_screen_reader_actions(toolkit::Context& ctx, const Response& response,
                                                    float value, float min, float max, float step);

} // namespace fenwa::ui::widgets
