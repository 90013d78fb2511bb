/*
 * Runs a download on its own thread and exposes its status to the UI. `start` checks the link and
 * the absolute destination, then hands the request, a shared `DownloadState` and a shared cancel
 * flag to `run_job` on a named thread. The `DownloadJob` handle keeps the same two shared objects
 * and the thread. Status is read and written only under the state's mutex, and the cancel flag is
 * set only while the state says the job is cancellable. Destroying or reassigning a handle
 * requests a cancel and then joins the worker.
 */
#include "download/job.hpp"

#include "download/link.hpp"
#include "util/thread.hpp"

#include <system_error>

namespace fenwa::download {

// Self-assignment is skipped, because `drop` would otherwise cancel and join the very job being
// kept.
DownloadJob& DownloadJob::operator=(DownloadJob&& other) noexcept {
    if (this != &other) {
        drop();
        state_ = std::move(other.state_);
        cancel_ = std::move(other.cancel_);
        worker_ = std::move(other.worker_);
    }
    return *this;
}

DownloadJob::~DownloadJob() {
    drop();
}

// Cancel comes before join, so the join doesn't wait for a whole download to finish. A moved-from
// handle has null pointers and an unjoinable thread, so on it this does nothing.
void DownloadJob::drop() {
    if (state_ && cancel_)
        request_cancel(*state_, *cancel_);
    // The worker catches every fault itself, so joining is all that is left.
    if (worker_.joinable())
        worker_.join();
    state_.reset();
    cancel_.reset();
}

DlResult<DownloadJob> start(DownloadRequest request, const DownloadConfig& config) {
    // The link is checked up front, so a bad one fails before any thread starts; the rebuilt link
    // is not kept here.
    auto link = canonical_video_url(request.url);
    if (!link)
        return std::unexpected(link.error());
    if (!request.destination.is_absolute())
        return std::unexpected(message("Choose an absolute destination folder."));

    auto state = std::make_shared<DownloadState>();
    auto flag = std::make_shared<CancelFlag>(false);
    try {
        // The lambda holds its own copies of the two shared pointers and of `config`, so the
        // worker keeps the state and flag alive on its own.
        std::thread worker = util::spawn_thread(
            "youtube-download", [request = std::move(request), state, flag, config]() mutable {
                run_job(std::move(request), std::move(state), std::move(flag), std::move(config));
            });
        return DownloadJob(std::move(state), std::move(flag), std::move(worker));
    } catch (const std::system_error& e) {
        return std::unexpected(
            with_context("Couldn't start the download worker", IoError::from_error_code(e.code())));
    }
}

DownloadStatus status_snapshot(const DownloadState& state) {
    std::lock_guard lock(state.mutex);
    // All fields are copied under a single lock, so the UI always gets one consistent set of them.
    return {state.result,  state.status_text, state.saved_path, state.progress,
            state.running, state.cancellable, state.failed};
}

DownloadStatus status_snapshot(const DownloadJob& job) {
    return status_snapshot(*job.state());
}

void set_status(DownloadState& state, std::string_view text, bool full) {
    std::lock_guard lock(state.mutex);
    state.status_text = text;
    // When not full, the fraction is cleared, so an old fraction is never shown with the new text.
    if (full)
        state.progress = 1.0F;
    else
        state.progress.reset();
}

void request_cancel(DownloadState& state, CancelFlag& flag) {
    std::lock_guard lock(state.mutex);
    // The check and the store happen under the mutex, so a cancel can't land after the worker has
    // marked the job uncancellable under that same mutex.
    if (state.cancellable)
        flag.store(true);
}

void cancel(const DownloadJob& job) {
    if (job.state() && job.cancel_flag())
        request_cancel(*job.state(), *job.cancel_flag());
}

} // namespace fenwa::download
