#pragma once

#include "util/clock.hpp"

#include <chrono>
#include <optional>

namespace fenwa::host {

// The earliest moment the next frame is wanted. The loop sleeps until then (or until an event)
// and forgets the request once it has drawn.
class RepaintScheduler {
public:
    explicit RepaintScheduler(const util::Clock& clock) : clock_(clock) {}

    void request_now() { request_at(clock_.now()); }
    void request_after(std::chrono::milliseconds delay) { request_at(clock_.now() + delay); }
    void request_at(util::Instant when) {
        if (!deadline_ || when < *deadline_)
            deadline_ = when;
    }

    std::optional<util::Instant> deadline() const { return deadline_; }
    bool due() const { return deadline_ && *deadline_ <= clock_.now(); }
    void clear() { deadline_.reset(); }

    // Milliseconds to wait for events before the next frame is due; -1 to wait for events only.
    int wait_timeout_ms() const {
        if (!deadline_)
            return -1;
        auto left = *deadline_ - clock_.now();
        if (left <= std::chrono::nanoseconds::zero())
            return 0;
        // Round up so the loop never wakes a little before the deadline and spins.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return static_cast<int>(std::min<long long>(ms, 24 * 3600 * 1000LL));
    }

private:
    const util::Clock& clock_;
    std::optional<util::Instant> deadline_;
};

} // namespace fenwa::host
