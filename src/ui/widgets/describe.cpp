/*
 * Writes accessibility descriptions into the context's registry. Each function finds or creates
 * the node for the response's id, then sets the role, label and enabled state, plus role-specific
 * fields such as selection, value or range. Responses without a context are skipped.
 */
#include "ui/widgets/describe.hpp"

#include "ui/toolkit/context.hpp"

namespace fenwa::ui::widgets {

namespace {

// A node already registered this frame under the id is reused. Otherwise the registry's node call
// provides one with a default parent id and the response's rectangle.
toolkit::AccessNode* node_of(const Response& r) {
    if (!r.ctx)
        return nullptr;
    toolkit::AccessRegistry& reg = r.ctx->access();
    if (toolkit::AccessNode* n = reg.find_current(r.id))
        return n;
    return &reg.node(r.id, Id(), r.rect);
}

} // namespace

void describe_button(const Response& response, std::string_view label) {
    if (auto* n = node_of(response)) {
        n->role = Role::Button;
        n->label = std::string(label);
        n->enabled = response.enabled;
    }
}

void describe_label(const Response& response, std::string_view text) {
    if (auto* n = node_of(response)) {
        n->role = Role::Label;
        n->label = std::string(text);
        n->enabled = response.enabled;
    }
}

void describe_toggle(const Response& response, std::string_view label, bool selected) {
    if (auto* n = node_of(response)) {
        n->role = Role::CheckBox;
        n->label = std::string(label);
        n->enabled = response.enabled;
        n->selected = selected;
    }
}

void describe_slider_value(const Response& response, std::string_view label, float value) {
    if (auto* n = node_of(response)) {
        n->role = Role::Slider;
        n->label = std::string(label);
        n->enabled = response.enabled;
        n->value = value;
    }
}

// The actions are cleared on every call, then offered only for a non-empty range on an enabled,
// focusable control. Decrement needs room below the value and Increment room above it. Example:
// min 0, max 10, value 0 gives SetValue and Increment.
void describe_slider(const Response& response, std::string_view label, float value, float min,
                     float max, float step) {
    describe_slider_value(response, label, value);
    auto* n = node_of(response);
    if (!n)
        return;
    n->min = min;
    n->max = max;
    n->step = step;
    n->actions.clear();
    if (min < max && response.enabled && response.sense.focusable) {
        n->actions.push_back(AccessAction::SetValue);
        if (value > min)
            n->actions.push_back(AccessAction::Decrement);
        if (value < max)
            n->actions.push_back(AccessAction::Increment);
    }
}

} // namespace fenwa::ui::widgets
