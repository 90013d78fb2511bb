/*
 * Runs searches on a worker thread that owns its own library connections, fed through a request
 * channel and answering through an answer channel. `submit` stamps each request with a rising
 * generation and publishes it in the shared `latest`. The worker keeps only the newest queued
 * request, and a SQLite progress handler on each of its connections stops a running statement once
 * `latest` moves on or `stopping` is set. The calling side keeps only an answer whose generation
 * equals its newest submission, so results of stale requests are dropped.
 */
#include "db/search_worker.hpp"

#include "db/connection.hpp"
#include "db/search_split.hpp"
#include "util/thread.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace fenwa::db {

namespace {

// SQLite asks this every few thousand steps of a running statement; a non-zero answer stops the
// statement with SQLITE_INTERRUPT. It is the worker's own connection, so nothing else is hit.
constexpr int STEPS_PER_CHECK = 1000;

// Context for the progress handler: pointers into the shared state plus the generation the worker
// is serving. One instance lives on the worker's stack, and `run` clears every handler
// registration before it returns.
struct RunningSearch {
    const std::atomic<std::uint64_t>* latest = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    std::uint64_t generation = 0;
};

// Connections that rank a search side by side: half the cores, at most four. More gain little,
// as the part every connection repeats (finding the matches) stays.
std::size_t search_connections() {
    // `hardware_concurrency` may report 0, which the clamp turns into 1; 12 cores give 6, clamped
    // to 4.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

// Relaxed loads are enough here: the answer only decides whether to stop early, and seeing a
// change late costs a few more steps.
int stop_when_stale(void* context) {
    auto* running = static_cast<RunningSearch*>(context);
    return running->stopping->load(std::memory_order_relaxed) ||
           running->latest->load(std::memory_order_relaxed) != running->generation;
}

} // namespace

SearchWorker::SearchWorker(std::filesystem::path db_path) : shared_(std::make_shared<Shared>()) {
    auto [request_sender, request_receiver] = util::unbounded<Request>();
    auto [answer_sender, answer_receiver] = util::unbounded<SearchAnswer>();
    requests_ = std::move(request_sender);
    answers_ = std::move(answer_receiver);
    thread_ = util::spawn_thread(
        "fenwa-search", [db_path = std::move(db_path), shared = shared_,
                         requests = std::move(request_receiver),
                         answers = std::move(answer_sender)]() mutable {
            run(std::move(db_path), std::move(shared), std::move(requests), std::move(answers));
        });
}

SearchWorker::~SearchWorker() {
    // `stopping` is set before the sender is released, so a running statement stops at its next
    // check; dropping this side's sender lets the worker's blocking `recv` end so the join can
    // return.
    shared_->stopping.store(true);
    requests_ = util::Sender<Request>();
    if (thread_.joinable())
        thread_.join();
}

std::uint64_t SearchWorker::submit(std::string text, std::uint32_t limit) {
    // The first generation is 1, so the worker's initial 0 never matches a real request.
    std::uint64_t generation = ++next_generation_;
    // `latest` is published before the request is sent, so the worker never sees a request newer
    // than `latest`.
    shared_->latest.store(generation, std::memory_order_relaxed);
    (void)requests_.send(Request{generation, std::move(text), limit});
    return generation;
}

std::optional<SearchAnswer> SearchWorker::take_newest() {
    std::optional<SearchAnswer> newest;
    // Drains every waiting answer and discards those of older generations; when none matches, it
    // returns nothing but the stale ones are gone.
    while (auto answer = answers_.try_recv())
        if (answer->generation == next_generation_)
            newest = std::move(*answer);
    return newest;
}

std::optional<SearchAnswer> SearchWorker::wait_newest(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Every stale answer uses up part of the same deadline; the wait does not restart.
        auto answer = answers_.recv_until(deadline);
        if (!answer)
            return std::nullopt;
        if (answer->generation == next_generation_)
            return std::move(*answer);
    }
}

void SearchWorker::run(std::filesystem::path db_path, std::shared_ptr<Shared> shared,
                       util::Receiver<Request> requests, util::Sender<SearchAnswer> answers) {
    RunningSearch running{&shared->latest, &shared->stopping, 0};
    std::vector<Connection> connections;
    auto opened = db::open(db_path);
    // When the main connection fails, no helpers are opened and every request is answered with
    // that error.
    if (opened) {
        connections.push_back(std::move(*opened));
        // A helper connection that can't be opened only makes searches slower.
        while (connections.size() < search_connections()) {
            auto helper = db::open(db_path);
            if (!helper)
                break;
            connections.push_back(std::move(*helper));
        }
    }
    for (auto& connection : connections)
        sqlite3_progress_handler(connection.handle(), STEPS_PER_CHECK, &stop_when_stale,
                                 &running);
    while (auto request = requests.recv()) {
        // Only the newest of the waiting requests is worth an answer.
        while (auto newer = requests.try_recv())
            request = std::move(*newer);
        if (shared->stopping.load())
            break;
        // A request can already be superseded by a `submit` that came after it was queued.
        if (request->generation != shared->latest.load())
            continue;
        // Set before the search so the progress handler compares against this request's
        // generation.
        running.generation = request->generation;
        SearchAnswer answer{request->generation, request->text, std::vector<Track>{}};
        if (!opened)
            answer.tracks = std::unexpected(opened.error());
        else
            answer.tracks = search_tracks_split(connections, request->text, request->limit);
        // A search stopped by a newer request ends with an error or a partial result; it is
        // dropped here rather than sent.
        if (request->generation != shared->latest.load())
            continue;
        (void)answers.send(std::move(answer));
    }
    // Unregisters the handlers before `running` leaves scope, since they hold its address.
    for (auto& connection : connections)
        sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
}

} // namespace fenwa::db
