/*
 * Runs one library scan either on a detached thread, whose events reach the returned receiver, or
 * on the calling thread, where its own channel is drained for the Finished summary. A scan_library
 * failure becomes a Failed event in the threaded case and an error result in the blocking case.
 */
#include "scan/scan.hpp"

#include "util/thread.hpp"

#include <system_error>

namespace fenwa::scan {

namespace fs = std::filesystem;

util::Receiver<ScanEvent> spawn_scan(fs::path db_path, std::vector<fs::path> roots,
                                     bool auto_remove_missing) {
    auto [sender, receiver] = util::unbounded<ScanEvent>();
    // The sender is copied into the job rather than moved, so the catch branch can still report
    // the failure on the channel.
    ScanJob job{sender, std::move(db_path), std::move(roots), auto_remove_missing};
    try {
        // Never joined: the thread ends with its scan, and the channel tells the caller.
        util::spawn_thread("fenwa-scan", [job = std::move(job)]() mutable {
            scan_thread_main(std::move(job));
        }).detach();
    } catch (const std::system_error& e) {
        FENWA_ERROR(LOG_TARGET, "could not spawn the library scan thread",
                    log::display("error", e.what()));
        (void)sender.send(
            ScanEvent{ScanEvent::Failed{std::string("Couldn't start adding music: ") + e.what()}});
    }
    return receiver;
}

void scan_thread_main(ScanJob job) {
    auto scanned = scan_library(job.sender, job.db_path, job.roots, job.auto_remove_missing);
    if (!scanned)
        (void)job.sender.send(
            ScanEvent{ScanEvent::Failed{error::display_app_error(scanned.error())}});
}

Result<ScanSummary> scan_blocking(const fs::path& db_path, std::span<const fs::path> roots,
                                  bool auto_remove_missing) {
    auto [sender, receiver] = util::unbounded<ScanEvent>();
    auto scanned = scan_library(sender, db_path, roots, auto_remove_missing);
    if (!scanned)
        return std::unexpected(scanned.error());
    // scan_library has already returned, so its events are queued; with no Finished event the
    // summary is all zeros.
    while (auto event = receiver.try_recv())
        if (auto* finished = std::get_if<ScanEvent::Finished>(&event->value))
            return finished->summary;
    return ScanSummary{};
}

} // namespace fenwa::scan
