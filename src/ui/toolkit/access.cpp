/*
 * Double-buffers the accessibility tree. node() fills building_ through an id-to-index map, so
 * repeated calls within a frame reuse one node, and end_frame moves the result into nodes_ for
 * lookups. Requests go into queued_, become current_ at begin_frame, and are cleared at end_frame;
 * events are buffered the same way. Calls to node() belong between begin_frame and end_frame, and
 * the finders see only the last finished frame.
 */
#include "ui/toolkit/access.hpp"

#include <algorithm>

namespace fenwa::ui::toolkit {

bool AccessNode::supports(AccessAction a) const {
    return std::find(actions.begin(), actions.end(), a) != actions.end();
}

void AccessRegistry::begin_frame() {
    building_.clear();
    index_.clear();
    events_building_.clear();
    current_ = std::move(queued_);
    queued_.clear();
}

void AccessRegistry::end_frame() {
    nodes_ = std::move(building_);
    building_.clear();
    index_.clear();
    events_ = std::move(events_building_);
    events_building_.clear();
    current_.clear();
}

AccessNode& AccessRegistry::node(Id id, Id parent, Rect rect) {
    // try_emplace records the index only on first sight; a later call with the same id returns the
    // first node and ignores the new parent and rect.
    auto [it, fresh] = index_.try_emplace(id, building_.size());
    if (fresh) {
        AccessNode n;
        n.id = id;
        n.parent = parent;
        n.rect = rect;
        building_.push_back(std::move(n));
    }
    // The returned reference can be invalidated by the next node() call if building_ reallocates
    // as it grows.
    return building_[it->second];
}

AccessNode* AccessRegistry::find_current(Id id) {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &building_[it->second];
}

std::vector<AssistiveRequest> AccessRegistry::requests_for(Id id) const {
    std::vector<AssistiveRequest> out;
    for (const AssistiveRequest& r : current_)
        if (r.target == id)
            out.push_back(r);
    return out;
}

bool AccessRegistry::has_request(Id id, AccessAction action) const {
    return std::any_of(current_.begin(), current_.end(), [&](const AssistiveRequest& r) {
        return r.target == id && r.action == action;
    });
}

const AccessNode* AccessRegistry::find(std::string_view label, std::optional<Role> role) const {
    for (const AccessNode& n : nodes_)
        if (n.label == label && (!role || n.role == *role))
            return &n;
    return nullptr;
}

const AccessNode* AccessRegistry::find(Id id) const {
    for (const AccessNode& n : nodes_)
        if (n.id == id)
            return &n;
    return nullptr;
}

std::vector<const AccessNode*> AccessRegistry::children_of(Id parent) const {
    std::vector<const AccessNode*> out;
    for (const AccessNode& n : nodes_)
        if (n.parent == parent)
            out.push_back(&n);
    return out;
}

} // namespace fenwa::ui::toolkit
