#pragma once

// Popup menus and the single-line text field: ImGui's popup windows and text input, with the
// toolkit's own layout and controls inside a menu. Menu titles are the program's fixed texts;
// user text is painted by the toolkit, never handed to ImGui as a label.

#include "ui/toolkit/ui.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace fenwa::ui::toolkit {

// Opens the menu `id` below `anchor` when the anchor is clicked, and runs `body` in it while it
// is open. Returns whether it is open.
bool popup_below(Ui& ui, const Response& anchor, Id id, const std::function<void(Ui&)>& body,
                 float min_width = 200.0f);
// The context menu of `anchor`: opened by a secondary click, at the pointer.
bool context_menu(Ui& ui, const Response& anchor, const std::function<void(Ui&)>& body,
                  float min_width = 200.0f);
// A submenu entry inside a menu: the popup opens beside the menu while the entry is hovered.
bool submenu(Ui& ui, std::string_view title, const std::function<void(Ui&)>& body,
             float min_width = 200.0f);
// One entry of a menu, across the menu's width; selected entries show a tick.
Response menu_item(Ui& ui, std::string_view text, bool selected = false);
void menu_separator(Ui& ui);
// Closes the menu the caller is drawing into.
void close_menu();

struct TextFieldOutput {
    Response response;
    bool changed = false;
    bool submitted = false; // Enter pressed in it
};

// A single-line text field `width` wide with a hint shown while it is empty.
TextFieldOutput text_field(Ui& ui, Id id, std::string& text, std::string_view hint, float width,
                           bool request_focus = false);

} // namespace fenwa::ui::toolkit
