#pragma once

// Animations keyed by id, driven by the toolkit's time. A boolean animation moves linearly
// between 0 and 1; a value animation moves linearly from the value shown to a new target. An id
// seen for the first time starts at its target, so nothing animates on first appearance.

#include "ui/toolkit/id.hpp"

#include <cstdint>
#include <unordered_map>

namespace fenwa::ui::toolkit {

class AnimationStore {
public:
    // The linear value in 0..1 of the boolean animation `id` at `now`, heading for `on` over
    // `seconds` (0 jumps). A change of target counts from `prev`, the previous frame's time, so
    // that the frame of the change already moves by its own time step. `moving` is set when
    // the value lies strictly between its ends.
    float animate_bool(Id id, bool on, float seconds, double now, double prev, std::uint64_t frame,
                       bool& moving);
    // The value animation `id` at `now`, heading for `target` over `seconds`.
    float animate_value(Id id, float target, float seconds, double now, double prev,
                        std::uint64_t frame, bool& moving);

    // Forgets animations that no frame has touched since `before_frame`.
    void forget_untouched(std::uint64_t before_frame);
    std::size_t size() const { return bools_.size() + values_.size(); }

private:
    struct BoolAnim {
        float from = 0.0f;
        bool on = false;
        double start = 0.0;
        float seconds = 0.0f;
        std::uint64_t touched = 0;
    };
    struct ValueAnim {
        float from = 0.0f;
        float target = 0.0f;
        double start = 0.0;
        float seconds = 0.0f;
        std::uint64_t touched = 0;
    };
    std::unordered_map<Id, BoolAnim> bools_;
    std::unordered_map<Id, ValueAnim> values_;
};

} // namespace fenwa::ui::toolkit
