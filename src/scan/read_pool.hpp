#pragma once

// Reading ahead of the scan's writer. Tag reading and picture storing take most of a first
// scan's time and need no database, so a small pool of threads does them for the files of the
// scan list while the scan thread writes the rows in list order. Each worker takes the next file
// that is not yet taken, within a window ahead of the writer so that read records don't pile
// up; the writer takes the results one by one, in order.

#include "scan/file_read.hpp"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace fenwa::scan {

struct FileRead {
    Result<FileState> state;
    // Read when the file looked new or changed to the worker.
    std::optional<ReadTrack> track;
};

class ReadPool {
public:
    // Whether the file at this position must be read, given its state.
    using NeedsRead = std::function<bool(std::size_t index, const FileState& state)>;

    // With no workers, `take` does the work on the calling thread.
    ReadPool(std::span<const std::string> files, std::span<const std::string> keys,
             std::size_t workers, NeedsRead needs_read, PictureStore& pictures);
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    // Whether `take(index)` would return at once.
    bool ready(std::size_t index);
    // The result of the file at `index`, waiting for it. Indexes must come in order from 0.
    FileRead take(std::size_t index);

    // How many files a worker may run ahead of the writer.
    static constexpr std::size_t WINDOW = 128;

private:
    FileRead read(std::size_t index) const;
    void work();
    void make_room();

    std::span<const std::string> files_; // paths
    std::span<const std::string> keys_;
    NeedsRead needs_read_;
    PictureStore& pictures_;
    std::mutex mutex_;
    // Workers wait here for room in the window, the writer for its next result. Each side is
    // woken only when the other has something for it: a rescan takes a result per file in
    // microseconds, and waking every worker at each would cost more than the scan.
    std::condition_variable room_;
    std::condition_variable filled_;
    std::size_t waiting_for_room_ = 0;
    bool writer_waiting_ = false;
    std::vector<std::optional<FileRead>> slots_; // by index modulo WINDOW
    std::size_t next_ = 0;                       // the next index a worker takes
    std::size_t taken_ = 0;                      // the next index the writer takes
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The number of reading threads for this machine: one core is the writer's.
std::size_t default_reader_count();

} // namespace fenwa::scan
