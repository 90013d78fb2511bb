#include "ui/toolkit/anim.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::ui::toolkit {

namespace {

// Progress over `seconds` since `start`, in 0..1; a duration of 0 (or less, or NaN) is done.
float progress(double start, double now, float seconds) {
    if (!(seconds > 0.0f))
        return 1.0f;
    double p = (now - start) / static_cast<double>(seconds);
    return static_cast<float>(std::clamp(p, 0.0, 1.0));
}

// From wherever it was, at a constant speed of one full sweep per `seconds`.
float bool_value(float from, bool on, double start, double now, float seconds) {
    if (!(seconds > 0.0f))
        return on ? 1.0f : 0.0f;
    double moved = std::max(now - start, 0.0) / static_cast<double>(seconds);
    double v = on ? from + moved : from - moved;
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

} // namespace

float AnimationStore::animate_bool(Id id, bool on, float seconds, double now, double prev,
                                   std::uint64_t frame, bool& moving) {
    auto [it, fresh] = bools_.try_emplace(id);
    BoolAnim& a = it->second;
    if (fresh) {
        a.from = on ? 1.0f : 0.0f;
        a.on = on;
        a.start = now;
    } else if (a.on != on) {
        // Reverses from the value reached, not from the end.
        prev = std::clamp(prev, a.start, now);
        a.from = bool_value(a.from, a.on, a.start, prev, a.seconds);
        a.on = on;
        a.start = prev;
    }
    a.seconds = seconds;
    a.touched = frame;
    float v = bool_value(a.from, a.on, a.start, now, seconds);
    moving = v > 0.0f && v < 1.0f;
    if (!moving) {
        // Settled: keep the end so that a later change of duration starts from it.
        a.from = v;
        a.start = now;
    }
    return v;
}

float AnimationStore::animate_value(Id id, float target, float seconds, double now, double prev,
                                    std::uint64_t frame, bool& moving) {
    auto [it, fresh] = values_.try_emplace(id);
    ValueAnim& a = it->second;
    if (fresh) {
        a.from = target;
        a.target = target;
        a.start = now;
    } else if (a.target != target) {
        prev = std::clamp(prev, a.start, now);
        float p = progress(a.start, prev, a.seconds);
        a.from = a.from + (a.target - a.from) * p;
        a.target = target;
        a.start = prev;
    }
    a.seconds = seconds;
    a.touched = frame;
    float p = progress(a.start, now, seconds);
    moving = p < 1.0f && a.from != a.target;
    if (!moving) {
        a.from = a.target;
        return a.target;
    }
    return a.from + (a.target - a.from) * p;
}

void AnimationStore::forget_untouched(std::uint64_t before_frame) {
    std::erase_if(bools_, [&](const auto& kv) { return kv.second.touched < before_frame; });
    std::erase_if(values_, [&](const auto& kv) { return kv.second.touched < before_frame; });
}

} // namespace fenwa::ui::toolkit
