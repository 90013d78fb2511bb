#pragma once

// One YouTube download: the request, the status shared between the worker thread and the UI,
// and the handle that the application keeps. The worker's flow is `run_job` (flow.cpp).

#include "download/config.hpp"
#include "download/error.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace fenwa::download {

using PlaylistId = std::int64_t;

inline constexpr std::string_view PREPARING = "Preparing download…";

struct DownloadRequest {
    // The playlist chosen on the download page; none means "YouTube Downloads".
    std::optional<PlaylistId> playlist;
    std::string url;                   // as the user entered it
    std::filesystem::path destination; // must be absolute
    std::filesystem::path library_db;  // "library.db" in the data directory
    std::filesystem::path tools_dir;   // "download-tools" in the data directory
};

// The job's status. Every field is read and written under `mutex`, which is never held across
// file, network or process work.
struct DownloadState {
    mutable std::mutex mutex;
    // (track id, playlist id), set only when the job succeeded.
    std::optional<std::pair<std::int64_t, PlaylistId>> result;
    std::string status_text{PREPARING};
    // Set as soon as the file is in the destination, before the import.
    std::optional<std::filesystem::path> saved_path;
    std::optional<float> progress; // 0 to 1; none when no fraction is known
    bool running = true;
    bool cancellable = true;
    bool failed = false;
};

// A copy of every field of the state, taken under its lock.
struct DownloadStatus {
    std::optional<std::pair<std::int64_t, PlaylistId>> result;
    std::string status_text;
    std::optional<std::filesystem::path> saved_path;
    std::optional<float> progress;
    bool running = true;
    bool cancellable = true;
    bool failed = false;

    bool operator==(const DownloadStatus&) const = default;
};

using CancelFlag = std::atomic<bool>;

// What a child process and the tool steps of one job share: the status, the cancel flag and
// the settings of the run.
struct JobContext {
    DownloadState& state;
    const CancelFlag& cancel;
    const DownloadConfig& config;
};

// The handle the application keeps. Dropping it cancels the job while that is still allowed,
// then waits for the worker to end.
class DownloadJob {
public:
    DownloadJob(std::shared_ptr<DownloadState> state, std::shared_ptr<CancelFlag> cancel,
                std::thread worker)
        : state_(std::move(state)), cancel_(std::move(cancel)), worker_(std::move(worker)) {}
    DownloadJob(DownloadJob&&) noexcept = default;
    // Drops the job held before taking the other.
    DownloadJob& operator=(DownloadJob&& other) noexcept;
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;
    ~DownloadJob();

    const std::shared_ptr<DownloadState>& state() const { return state_; }
    const std::shared_ptr<CancelFlag>& cancel_flag() const { return cancel_; }

private:
    void drop();

    std::shared_ptr<DownloadState> state_;
    std::shared_ptr<CancelFlag> cancel_;
    std::thread worker_;
};

// Checks the link and the destination, then starts the "youtube-download" thread. Touches no
// file. `config` is the defaults outside tests.
DlResult<DownloadJob> start(DownloadRequest request, const DownloadConfig& config = {});

DownloadStatus status_snapshot(const DownloadJob& job);
DownloadStatus status_snapshot(const DownloadState& state);

// Replaces the status line; the fraction becomes 1.0 when `full`, none otherwise.
void set_status(DownloadState& state, std::string_view text, bool full);

// The download page's cancel action: sets the flag only while the job can still be cancelled.
void cancel(const DownloadJob& job);
void request_cancel(DownloadState& state, CancelFlag& flag);

// The body of the worker thread (flow.cpp).
void run_job(DownloadRequest request, std::shared_ptr<DownloadState> state,
             std::shared_ptr<CancelFlag> cancel, DownloadConfig config);

} // namespace fenwa::download
