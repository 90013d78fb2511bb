/*
 * Reads scan files ahead of the writer on worker threads. Workers claim indexes from `next_` under
 * the mutex, but only within `WINDOW` of the writer's `taken_`. They read without the lock and
 * leave each result in the slot at index modulo `WINDOW`. The writer calls `take` in index order,
 * waiting on `filled_` for a claimed slot, or reads an unclaimed index itself. Each take advances
 * `taken_`, and `make_room` wakes the workers.
 */
#include "scan/read_pool.hpp"

#include "util/thread.hpp"

#include <algorithm>

namespace fenwa::scan {

ReadPool::ReadPool(std::span<const std::string> files, std::span<const std::string> keys,
                   std::size_t workers, NeedsRead needs_read, PictureStore& pictures)
    : files_(files), keys_(keys), needs_read_(std::move(needs_read)), pictures_(pictures),
      slots_(WINDOW) {
    // There are never more threads than files.
    workers = std::min(workers, files.size());
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            workers_.push_back(util::spawn_thread("fenwa-scan-read", [this] { work(); }));
        } catch (const std::system_error&) {
            break; // fewer readers, or none: `take` reads what no worker took
        }
    }
}

ReadPool::~ReadPool() {
    {
        // Setting `stopping_` under the lock means a waiting worker cannot miss it. A worker
        // mid-read finishes that file, then exits at its next wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

FileRead ReadPool::read(std::size_t index) const {
    // `needs_read_` is only asked when the state could be read, and a failed state leaves the
    // track empty.
    FileRead result{file_state(files_[index]), std::nullopt};
    if (result.state && needs_read_(index, *result.state))
        result.track = read_scanned_track(files_[index], keys_[index], *result.state, pictures_);
    return result;
}

void ReadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_for_room_;
        room_.wait(lock, [&] {
            // Keeping next_ below taken_ + WINDOW stops a new result from overwriting a slot the
            // writer hasn't taken. For example, with taken_ 10, index 138 would share slot 10.
            return stopping_ || next_ >= files_.size() || next_ < taken_ + WINDOW;
        });
        --waiting_for_room_;
        if (stopping_ || next_ >= files_.size())
            return;
        std::size_t index = next_++;
        lock.unlock();
        std::optional<FileRead> result;
        try {
            result.emplace(read(index));
        } catch (const std::exception& e) {
            // The writer waits for every slot, so a failure fills it too.
            result.emplace(FileRead{std::unexpected(AppError(AppError::Message{e.what()})),
                                    std::nullopt});
        }
        lock.lock();
        slots_[index % WINDOW] = std::move(result);
        // Only a waiting writer is signalled.
        if (writer_waiting_)
            filled_.notify_one();
    }
}

// Wakes the waiting workers once half the window is free again, not at every result.
void ReadPool::make_room() {
    // With taken_ 100, workers are woken once next_ drops below 164, or when no files remain.
    if (waiting_for_room_ > 0 && (next_ < taken_ + WINDOW / 2 || next_ >= files_.size()))
        room_.notify_all();
}

bool ReadPool::ready(std::size_t index) {
    std::lock_guard lock(mutex_);
    // This is also true when `take` would read the file itself, since then no worker is waited on.
    return workers_.empty() || index >= next_ || slots_[index % WINDOW].has_value();
}

FileRead ReadPool::take(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (index >= next_) {
        // No worker has it (there are none, or they all ended): read it here.
        next_ = index + 1;
        lock.unlock();
        FileRead result = read(index);
        lock.lock();
        taken_ = index + 1;
        make_room();
        return result;
    }
    auto& slot = slots_[index % WINDOW];
    writer_waiting_ = true;
    filled_.wait(lock, [&] { return slot.has_value(); });
    writer_waiting_ = false;
    FileRead result = std::move(*slot);
    slot.reset();
    taken_ = index + 1;
    make_room();
    return result;
}

std::size_t default_reader_count() {
    unsigned cores = std::thread::hardware_concurrency();
    // One core is left for the writer, and the result is clamped to 1 through 6. A count of 0 or 1
    // gives 1, and 8 cores give 6.
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 6);
}

} // namespace fenwa::scan
