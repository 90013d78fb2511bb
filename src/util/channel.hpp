/*
 * Sender and Receiver handles share one reference-counted ChannelState: a mutex, a deque of
 * values, an optional capacity and the counts of live ends of each kind. Building a handle through
 * make_channel or copying one registers it in its count; moving passes the registration along
 * without touching the counts, and destruction removes it and wakes the opposite side so that
 * blocked calls re-check for the close. Senders wait on not_full and push at the back, receivers
 * wait on not_empty and pop from the front, so values arrive in send order. A default-constructed
 * or moved-from handle has no state and answers Closed, empty or invalid without locking.
 */
#pragma once

// Multi-producer, multi-consumer channels. A channel is closed for senders once every receiver
// is gone, and for receivers once every sender is gone and the queue has drained.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace fenwa::util {

enum class SendError { Full, Timeout, Closed };
enum class RecvError { Empty, Timeout, Closed };

namespace detail {

// now + timeout, saturating: a huge time-out (hours::max()) means "no deadline", never an
// overflowed one in the past.
template <class Rep, class Period>
std::chrono::steady_clock::time_point deadline_after(std::chrono::duration<Rep, Period> timeout) {
    using Clock = std::chrono::steady_clock;
    auto now = Clock::now();
    // A zero or negative time-out gives a deadline already reached, so a wait only checks
    // readiness once.
    if (timeout <= timeout.zero())
        return now;
    // Compared as double seconds so that no conversion can overflow first; hours::max() is far
    // beyond the room left before time_point::max() and yields max().
    auto room = Clock::time_point::max() - now;
    if (std::chrono::duration<double>(timeout).count() >=
        std::chrono::duration<double>(room).count())
        return Clock::time_point::max();
    // Reached only when the time-out fits in the room, so the cast and the addition stay in range.
    return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

// Shared by all ends of one channel; every field is read and written only under `mutex`.
template <class T> struct ChannelState {
    explicit ChannelState(std::optional<std::size_t> cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    std::optional<std::size_t> capacity;
    // Zero receivers closes the channel for senders; zero senders closes it for receivers once
    // `items` is empty.
    std::size_t senders = 0;
    std::size_t receivers = 0;

    // An unbounded channel is never full; with capacity 2, two queued values make it full.
    bool full() const { return capacity && items.size() >= *capacity; }
};

} // namespace detail

template <class T> class Receiver;

template <class T> class Sender {
public:
    Sender() = default;
    // A copy is a new sender and raises the count; the move constructor only takes over `other`'s
    // registration.
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    // Taking the argument by value serves copy and move assignment alike: the old state swaps into
    // `other`, whose destructor detaches it.
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { detach(); }

    // Blocks while a bounded channel is full.
    std::expected<void, SendError> send(T value) {
        return send_until(std::move(value), std::nullopt);
    }

    // Never waits; Closed is checked before Full, so a full channel without receivers reports
    // Closed.
    std::expected<void, SendError> try_send(T value) {
        if (!state_)
            return std::unexpected(SendError::Closed);
        std::unique_lock lock(state_->mutex);
        if (state_->receivers == 0)
            return std::unexpected(SendError::Closed);
        if (state_->full())
            return std::unexpected(SendError::Full);
        push(lock, std::move(value));
        return {};
    }

    template <class Rep, class Period>
    std::expected<void, SendError> send_timeout(T value,
                                                std::chrono::duration<Rep, Period> timeout) {
        return send_until(std::move(value), detail::deadline_after(timeout));
    }

    bool is_closed() const {
        if (!state_)
            return true;
        std::lock_guard lock(state_->mutex);
        return state_->receivers == 0;
    }

    bool valid() const { return state_ != nullptr; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);

    // Used only by make_channel; the new end counts itself in.
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        attach();
    }

    void attach() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    void detach() {
        if (!state_)
            return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        // Wakes every receiver blocked in recv or recv_until so that, once the last sender has
        // gone, they see senders == 0 and return.
        state_->not_empty.notify_all();
        state_.reset();
    }

    void push(std::unique_lock<std::mutex>& lock, T value) {
        state_->items.push_back(std::move(value));
        // Unlocked before notifying so the woken receiver can take the mutex at once; one value
        // needs only one receiver.
        lock.unlock();
        state_->not_empty.notify_one();
    }

    std::expected<void, SendError>
    send_until(T value, std::optional<std::chrono::steady_clock::time_point> deadline) {
        if (!state_)
            return std::unexpected(SendError::Closed);
        std::unique_lock lock(state_->mutex);
        // Readiness includes the close, so a sender blocked on a full channel wakes when the last
        // receiver leaves (Receiver::detach notifies not_full).
        auto ready = [&] { return state_->receivers == 0 || !state_->full(); };
        if (deadline) {
            // wait_until returns the predicate's last value, so a channel that became ready at the
            // deadline still sends.
            if (!state_->not_full.wait_until(lock, *deadline, ready))
                return std::unexpected(SendError::Timeout);
        } else {
            state_->not_full.wait(lock, ready);
        }
        // Needed after the wait because `ready` is also true once every receiver is gone; the
        // value is then not queued.
        if (state_->receivers == 0)
            return std::unexpected(SendError::Closed);
        push(lock, std::move(value));
        return {};
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver& other) : state_(other.state_) { attach(); }
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver() { detach(); }

    // Queued values are still handed out after every sender is gone; Closed only once the queue is
    // empty.
    std::expected<T, RecvError> try_recv() {
        if (!state_)
            return std::unexpected(RecvError::Closed);
        std::unique_lock lock(state_->mutex);
        if (!state_->items.empty())
            return pop(lock);
        return std::unexpected(state_->senders == 0 ? RecvError::Closed : RecvError::Empty);
    }

    template <class Rep, class Period>
    std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(detail::deadline_after(timeout));
    }

    // Timeout only when neither a value nor the close came by the deadline; a queued value wins
    // over the close.
    std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
        if (!state_)
            return std::unexpected(RecvError::Closed);
        std::unique_lock lock(state_->mutex);
        auto ready = [&] { return !state_->items.empty() || state_->senders == 0; };
        if (!state_->not_empty.wait_until(lock, deadline, ready))
            return std::unexpected(RecvError::Timeout);
        if (!state_->items.empty())
            return pop(lock);
        return std::unexpected(RecvError::Closed);
    }

    // Blocks until a value arrives; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!state_)
            return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock,
                               [&] { return !state_->items.empty() || state_->senders == 0; });
        // An empty queue here means the wake came from the last sender leaving.
        if (state_->items.empty())
            return std::nullopt;
        return pop(lock);
    }

    std::size_t size() const {
        if (!state_)
            return 0;
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

    bool valid() const { return state_ != nullptr; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        attach();
    }

    void attach() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->receivers;
        }
    }
    void detach() {
        if (!state_)
            return;
        // Values left behind are destroyed outside the lock: they may own channel ends.
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            --state_->receivers;
            // The last receiver takes the whole queue, since nothing can read it any more.
            if (state_->receivers == 0)
                dropped.swap(state_->items);
        }
        // Wakes senders blocked on a full channel; after the last receiver leaves they return
        // Closed.
        state_->not_full.notify_all();
        state_.reset();
    }

    T pop(std::unique_lock<std::mutex>& lock) {
        // Moved out before unlocking; the slot it frees wakes one waiting sender.
        T value = std::move(state_->items.front());
        state_->items.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<std::size_t> capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    // Both ends register on construction, so the counts start at one sender and one receiver.
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that holds at most `capacity` values (at least one).
template <class T> std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    // With capacity 0, full() would always hold and send would block as long as a receiver lives,
    // so 0 becomes 1.
    return make_channel<T>(capacity == 0 ? 1 : capacity);
}

template <class T> std::pair<Sender<T>, Receiver<T>> unbounded() {
    // No capacity: full() is always false and send never waits.
    return make_channel<T>(std::nullopt);
}

} // namespace fenwa::util
