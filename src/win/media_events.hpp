#pragma once

// Requests from the desktop's media controls, queued by the bus thread and drained by the UI
// thread once a frame. The queue keeps the newest 128 so that a burst of key presses never grows
// it without bound, and it is held only to move events in or out, never while one is handled.

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace fenwa::win {

struct MediaEvent {
    struct Play {};
    struct Pause {};
    struct Toggle {};
    struct Next {};
    struct Previous {};
    struct Stop {};
    struct Seek {
        bool forward = true;
    };
    struct SeekBy {
        bool forward = true;
        std::chrono::nanoseconds by{0};
    };
    struct SetPosition {
        std::chrono::nanoseconds position{0};
    };
    struct SetVolume {
        double volume = 0.0;
    };
    struct OpenUri {
        std::string uri;
    };
    struct Raise {};
    struct Quit {};

    using Value = std::variant<Play, Pause, Toggle, Next, Previous, Stop, Seek, SeekBy,
                               SetPosition, SetVolume, OpenUri, Raise, Quit>;
    Value value;
};

class MediaEventQueue {
public:
    static constexpr std::size_t CAPACITY = 128;

    // Appends, dropping the oldest event when the queue is full; drops the event itself when a
    // holder of the lock failed (the queue is poisoned).
    void push(MediaEvent event);
    // Moves every event out, oldest first; nothing while the queue is poisoned.
    std::vector<MediaEvent> drain();
    // Marks the queue as left in an unknown state by a failed holder.
    void poison();

private:
    std::mutex mutex_;
    std::deque<MediaEvent> events_;
    bool poisoned_ = false;
};

// The media-control callback: the bus thread's only way into the player.
void on_media_control_event(MediaEventQueue& events, MediaEvent event);

} // namespace fenwa::win
