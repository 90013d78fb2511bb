#pragma once

// Screen-reader descriptions of the interface's own controls, written into the toolkit's
// accessibility registry under the control's id.

#include "ui/toolkit/response.hpp"

#include <string_view>

namespace fenwa::ui::widgets {

// A button with this label and the response's enabled state.
void describe_button(const Response& response, std::string_view label);
// A plain text the screen reader reads, such as a notice.
void describe_label(const Response& response, std::string_view text);
// A checkbox with this label, the enabled state and whether it is ticked.
void describe_toggle(const Response& response, std::string_view label, bool selected);
// A slider's basic description: label, enabled state and current value.
void describe_slider_value(const Response& response, std::string_view label, float value);
// The full slider description: the basic part, the range and step, and the actions offered.
void describe_slider(const Response& response, std::string_view label, float value, float min,
                     float max, float step);

} // namespace fenwa::ui::widgets
