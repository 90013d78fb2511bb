#pragma once

// Searching while the user types. A search of a large library can take longer than a frame (a
// one-letter prefix matches most songs, and every match is ranked), so it runs on a
// "fenwa-search" thread with library connections of its own. The window only hands the text
// over and picks the answer up: neither waits. A newer request makes the older ones stale: the
// worker skips them, stops one that is running at its next check, and the window never sees
// their answers. The rows of an answer are those of `db::search_tracks` on the same text.

#include "db/track.hpp"
#include "util/channel.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fenwa::db {

struct SearchAnswer {
    std::uint64_t generation = 0;
    std::string text;
    Result<std::vector<Track>> tracks;
};

class SearchWorker {
public:
    // Starts the thread, which opens its own connection to the library file. A library that
    // can't be opened answers every request with that error.
    explicit SearchWorker(std::filesystem::path db_path);
    // Stops a running search at its next check and joins the thread.
    ~SearchWorker();
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    // Asks for the songs that `text` finds, up to `limit`; every earlier request is stale from
    // now on. Never blocks. The request's generation, which its answer carries.
    std::uint64_t submit(std::string text, std::uint32_t limit);

    // The answer to the newest request once it is ready, once; stale answers are dropped.
    // Never blocks.
    std::optional<SearchAnswer> take_newest();

    // Like `take_newest`, but waits up to `timeout` for the answer.
    std::optional<SearchAnswer> wait_newest(std::chrono::milliseconds timeout);

private:
    struct Request {
        std::uint64_t generation = 0;
        std::string text;
        std::uint32_t limit = 0;
    };
    // The newest generation asked for, read by the worker's progress check.
    struct Shared {
        std::atomic<std::uint64_t> latest{0};
        std::atomic<bool> stopping{false};
    };

    static void run(std::filesystem::path db_path, std::shared_ptr<Shared> shared,
                    util::Receiver<Request> requests, util::Sender<SearchAnswer> answers);

    std::shared_ptr<Shared> shared_;
    std::uint64_t next_generation_ = 0;
    util::Sender<Request> requests_;
    util::Receiver<SearchAnswer> answers_;
    std::thread thread_;
};

} // namespace fenwa::db
