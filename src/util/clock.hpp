#pragma once

#include <chrono>
#include <mutex>

namespace fenwa::util {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Time as the program sees it; tests hand in a TestClock and move it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    virtual WallTime wall_now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }
};

// The process's real clock.
Clock& system_clock();

class TestClock final : public Clock {
public:
    TestClock()
        : instant_(Instant{} + std::chrono::hours(1)), wall_(std::chrono::seconds(1'700'000'000)) {}

    Instant now() const override {
        std::lock_guard lock(mutex_);
        return instant_;
    }
    WallTime wall_now() const override {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    // Moves both the monotonic and the wall time forward.
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        instant_ += by;
        wall_ += std::chrono::duration_cast<WallTime::duration>(by);
    }
    void set_wall(WallTime wall) {
        std::lock_guard lock(mutex_);
        wall_ = wall;
    }

private:
    mutable std::mutex mutex_;
    Instant instant_;
    WallTime wall_;
};

} // namespace fenwa::util
