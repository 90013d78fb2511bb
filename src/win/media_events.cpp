/*
 * Keeps a mutex-guarded deque of at most CAPACITY events that push fills and drain empties; after
 * poison, both do nothing.
 */
#include "win/media_events.hpp"

namespace fenwa::win {

void MediaEventQueue::push(MediaEvent event) {
    std::lock_guard lock(mutex_);
    if (poisoned_)
        return;
    // The 129th event pushed before a drain evicts the first.
    if (events_.size() >= CAPACITY)
        events_.pop_front();
    events_.push_back(std::move(event));
}

std::vector<MediaEvent> MediaEventQueue::drain() {
    std::lock_guard lock(mutex_);
    if (poisoned_)
        return {};
    std::vector<MediaEvent> out(std::make_move_iterator(events_.begin()),
                                std::make_move_iterator(events_.end()));
    events_.clear();
    return out;
}

void MediaEventQueue::poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

void on_media_control_event(MediaEventQueue& events, MediaEvent event) {
    events.push(std::move(event));
}

} // namespace fenwa::win
