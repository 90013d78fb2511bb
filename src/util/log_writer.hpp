#pragma once

#include "util/log.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace fenwa::log {

// The log's writer thread with its bounded queue. Producers never wait: a line that finds the
// queue full is dropped and counted.
class QueueWriter final : public Sink {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 128'000;

    // `write` receives each line in order; `flush` runs whenever the queue runs empty and at
    // the end. Both run on the writer thread only. Throws std::system_error when the thread
    // can't be started.
    QueueWriter(std::function<void(const std::string&)> write, std::function<bool()> flush,
                std::size_t capacity = DEFAULT_CAPACITY);
    // As above; `flush` gives the error's text when it fails.
    QueueWriter(std::function<void(const std::string&)> write,
                std::function<std::optional<std::string>()> flush,
                std::size_t capacity = DEFAULT_CAPACITY);
    // Stops the writer as stop() does, unless a stop was tried already: a writer that did not
    // confirm then is left behind without a second wait.
    ~QueueWriter() override;

    void push(std::string line) override;

    // Puts a stop request behind every queued line (waiting at most `room_wait` for room),
    // then waits at most `done_wait` for the writer to confirm. True when confirmed.
    bool stop(std::chrono::milliseconds room_wait, std::chrono::milliseconds done_wait);

    std::uint64_t lost_lines() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    // Shared with the writer thread, which may outlive this object when it is stuck.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace fenwa::log
