#pragma once

// The accessibility registry: each frame every control states its role, label, state and value
// here, under its widget id, with a link to the group it lies in. Tests find controls through
// it, and assistive requests (click, focus, increment, decrement, set value) are queued here and
// read by the controls they aim at during the next frame. Ids stay stable from frame to frame,
// so the tree can be handed to a screen reader as it is.

#include "ui/toolkit/geometry.hpp"
#include "ui/toolkit/id.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fenwa::ui::toolkit {

enum class Role : unsigned char { Unknown, Group, Label, Button, CheckBox, Slider, TextField };

enum class AccessAction : unsigned char { Click, Focus, Increment, Decrement, SetValue };

struct AccessNode {
    Id id;
    Id parent; // null for a top-level node
    Role role = Role::Unknown;
    std::string label;
    bool enabled = true;
    bool focusable = false;
    bool focused = false;
    std::optional<bool> selected;
    std::optional<double> value;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    // Actions the node offers beyond a click (set-value, increment, decrement).
    std::vector<AccessAction> actions;
    Rect rect;

    bool supports(AccessAction a) const;
};

struct AssistiveRequest {
    Id target;
    AccessAction action = AccessAction::Click;
    double value = 0.0; // for SetValue
};

// What a screen reader is told happened in a frame.
struct AccessEvent {
    enum class Kind : unsigned char { Clicked, FocusGained };
    Kind kind;
    Id id;
};

class AccessRegistry {
public:
    // Starts a frame: the requests queued since the last frame become this frame's.
    void begin_frame();
    // Ends a frame: its nodes become the finished tree, unanswered requests are dropped.
    void end_frame();

    // The node of `id` in the frame being built, made on first use.
    AccessNode& node(Id id, Id parent, Rect rect);
    AccessNode* find_current(Id id);

    // Queues a request for the next frame.
    void push_request(AssistiveRequest r) { queued_.push_back(r); }
    // This frame's requests aimed at `id`.
    std::vector<AssistiveRequest> requests_for(Id id) const;
    bool has_request(Id id, AccessAction action) const;
    void event(AccessEvent e) { events_building_.push_back(e); }

    // The last finished frame.
    const std::vector<AccessNode>& nodes() const { return nodes_; }
    const std::vector<AccessEvent>& events() const { return events_; }
    // The first node with this label (and role, when given) in the last finished frame.
    const AccessNode* find(std::string_view label, std::optional<Role> role = {}) const;
    const AccessNode* find(Id id) const;
    std::vector<const AccessNode*> children_of(Id parent) const;

private:
    std::vector<AccessNode> building_;
    std::unordered_map<Id, std::size_t> index_;
    std::vector<AccessNode> nodes_;
    std::vector<AssistiveRequest> queued_;
    std::vector<AssistiveRequest> current_;
    std::vector<AccessEvent> events_building_;
    std::vector<AccessEvent> events_;
};

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::AccessAction;
using toolkit::Role;
} // namespace fenwa::ui
