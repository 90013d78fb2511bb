#include "download/job.hpp"
#include "download/link.hpp"

namespace fenwa::download {

// Until the tools, tagging and import steps are in, a job checks its link and ends.
void run_job(DownloadRequest request, std::shared_ptr<DownloadState> state,
             std::shared_ptr<CancelFlag> cancel, DownloadConfig) {
    auto link = canonical_video_url(request.url);
    std::lock_guard lock(state->mutex);
    if (cancel->load()) {
        state->status_text = CANCELLED;
    } else {
        state->status_text = link ? "YouTube downloads aren't available in this build yet."
                                  : link.error().full_text();
        state->failed = true;
    }
    state->running = false;
    state->cancellable = false;
}

} // namespace fenwa::download
