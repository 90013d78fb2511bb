/*
 * Runs the log's writer thread. push() appends lines to a bounded deque under the shared mutex and
 * wakes the thread. The thread swaps the whole deque out, writes each line outside the lock, and
 * calls flush once the queue is empty. stop() sets the stop request only when the queue has room,
 * then waits on `done` until run() sets `stopped`. The State sits behind a shared_ptr that is also
 * copied into the thread, so a detached writer keeps its queue and callbacks alive after the
 * QueueWriter is gone.
 */
#include "util/log_writer.hpp"

#include "util/thread.hpp"

namespace fenwa::log {

struct QueueWriter::State {
    std::function<void(const std::string&)> write;
    std::function<std::optional<std::string>()> flush;
    std::size_t capacity = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable room;
    std::condition_variable done;
    std::deque<std::string> lines;
    // Set by every call to stop(), even one that timed out, so the destructor can tell that a wait
    // was already spent.
    bool stop_attempted = false;
    bool stop_requested = false;
    bool stopped = false;
    // Raised under the mutex in push() but read without it by lost_lines(), hence atomic.
    std::atomic<std::uint64_t> lost{0};
};

QueueWriter::QueueWriter(std::function<void(const std::string&)> write, std::function<bool()> flush,
                         std::size_t capacity)
    : QueueWriter(std::move(write),
                  std::function<std::optional<std::string>()>(
                      [flush = std::move(flush)]() -> std::optional<std::string> {
                          if (flush())
                              return std::nullopt;
                          // A false result becomes this fixed text, which run() prints only on its
                          // final round.
                          return "the log could not be written";
                      }),
                  capacity) {}

QueueWriter::QueueWriter(std::function<void(const std::string&)> write,
                         std::function<std::optional<std::string>()> flush, std::size_t capacity)
    : state_(std::make_shared<State>()) {
    state_->write = std::move(write);
    state_->flush = std::move(flush);
    // A capacity of 0 would refuse every line, because push() drops a line once the size reaches
    // capacity, so it is raised to 1.
    state_->capacity = capacity == 0 ? 1 : capacity;
    // State is fully set up before the thread starts, and the lambda holds its own copy of the
    // shared_ptr.
    thread_ = std::thread([state = state_] {
        util::set_current_thread_name("fenwa-log");
        run(state);
    });
}

QueueWriter::~QueueWriter() {
    bool attempted;
    {
        std::lock_guard lock(state_->mutex);
        attempted = state_->stop_attempted;
    }
    // A first stop waits up to 100 ms for room and 1 s for confirmation. After an earlier attempt
    // both waits are zero, which still returns true if the writer has finished meanwhile.
    bool finished = attempted ? stop(std::chrono::milliseconds(0), std::chrono::milliseconds(0))
                              : stop(std::chrono::milliseconds(100), std::chrono::seconds(1));
    // A writer stuck in the file system is left behind rather than holding up the exit.
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

std::uint64_t QueueWriter::lost_lines() const {
    return state_->lost.load();
}

void QueueWriter::push(std::string line) {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        // Once a stop is requested, nothing more is accepted, so no line can land after the
        // writer's last round.
        if (s.stop_requested || s.lines.size() >= s.capacity) {
            s.lost.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        s.lines.push_back(std::move(line));
    }
    s.wake.notify_one();
}

bool QueueWriter::stop(std::chrono::milliseconds room_wait, std::chrono::milliseconds done_wait) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    s.stop_attempted = true;
    if (!s.stop_requested) {
        // Uses the same room test as push(). On timeout no request is made, the writer keeps
        // running, and false is returned.
        if (!s.room.wait_for(lock, room_wait, [&] { return s.lines.size() < s.capacity; }))
            return false;
        s.stop_requested = true;
        s.wake.notify_one();
    }
    // A repeated call, with the request already made, only waits here again.
    return s.done.wait_for(lock, done_wait, [&] { return s.stopped; });
}

void QueueWriter::run(const std::shared_ptr<State>& state) {
    auto& s = *state;
    std::deque<std::string> batch;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return !s.lines.empty() || s.stop_requested; });
        // Take everything queued at once, so producers find room while the disk is busy.
        while (!s.lines.empty()) {
            // batch is empty at this point, so the swap leaves the queue empty and hands every
            // queued line to the writer in one step.
            batch.swap(s.lines);
            lock.unlock();
            s.room.notify_all();
            for (const auto& line : batch)
                s.write(line);
            batch.clear();
            lock.lock();
        }
        // Sampled under the lock before flushing. A request that arrives during the flush is seen
        // on the next round, after one more flush.
        bool stopping = s.stop_requested;
        lock.unlock();
        auto failure = s.flush();
        lock.lock();
        if (stopping && s.lines.empty()) {
            // Only a failure from the final flush is reported; failures from earlier rounds are
            // ignored.
            if (failure)
                std::fprintf(stderr, "Failed to flush. Error: %s\n", failure->c_str());
            s.stopped = true;
            s.done.notify_all();
            return;
        }
    }
}

} // namespace fenwa::log
