#pragma once

// The library scan: brings the library in line with the audio files under the watched folders
// and the files added one by one, and reports its progress on a channel.

#include "error/error.hpp"
#include "util/channel.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace fenwa {

struct ScanSummary {
    std::uint32_t added = 0;
    std::uint32_t updated = 0;
    std::uint32_t unchanged = 0;
    std::uint32_t unreadable = 0;
    std::uint32_t marked_missing = 0;
    std::uint32_t removed = 0;

    bool operator==(const ScanSummary&) const = default;
};

struct ScanEvent {
    // Once, when the list of files is complete (also when it is empty).
    struct Started {
        std::size_t total = 0;
    };
    // For the 1st, 33rd, 65th, ... file and the last one; `done` counts from 1.
    struct Progress {
        std::filesystem::path path;
        std::size_t done = 0;
    };
    struct Finished {
        ScanSummary summary;
    };
    // The scan could not start or stopped early; a text for the user.
    struct Failed {
        std::string message;
    };

    std::variant<Started, Progress, Finished, Failed> value;
};

namespace scan {

inline constexpr std::string_view LOG_TARGET = "fenwa_music::scan";
inline constexpr std::size_t PROGRESS_EVERY = 32;

struct ScanJob {
    util::Sender<ScanEvent> sender;
    std::filesystem::path db_path;
    std::vector<std::filesystem::path> roots;
    bool auto_remove_missing = false;
};

// Runs one scan on a "fenwa-scan" thread of its own and returns its events. Never fails: a
// thread that can't be started is reported as `Failed` on the channel.
util::Receiver<ScanEvent> spawn_scan(std::filesystem::path db_path,
                                     std::vector<std::filesystem::path> roots,
                                     bool auto_remove_missing);

// The body of the "fenwa-scan" thread.
void scan_thread_main(ScanJob job);

// The same scan on the calling thread.
Result<ScanSummary> scan_blocking(const std::filesystem::path& db_path,
                                  std::span<const std::filesystem::path> roots,
                                  bool auto_remove_missing);

// The scan itself. Fails only when the library can't be opened or its rows under the walked
// folders can't be read; every other failure is logged, counted and passed over.
Result<void> scan_library(util::Sender<ScanEvent>& sender, const std::filesystem::path& db_path,
                          std::span<const std::filesystem::path> roots, bool auto_remove_missing);

// How a scan does its work; the results are the same either way. By default a pool of threads
// reads tags and pictures ahead of the scan thread, which writes the rows in list order, the
// writes of consecutive files sharing a transaction of about `batch` (each file under a
// savepoint of its own), and the stored fingerprints are read once per folder root.
struct ScanTuning {
    std::size_t readers = default_scan_readers();
    // How long one write transaction may stay open; zero commits each file alone.
    std::chrono::milliseconds batch{20};
    // Off: one fingerprint query per file.
    bool bulk_fingerprints = true;

    static std::size_t default_scan_readers();
};

Result<void> scan_library(util::Sender<ScanEvent>& sender, const std::filesystem::path& db_path,
                          std::span<const std::filesystem::path> roots, bool auto_remove_missing,
                          const ScanTuning& tuning);

// The key by which the missing-file check names a root. A file root that is gone is keyed by
// its folder's real path and its name, as its row was when the file still existed.
std::string root_key(const std::filesystem::path& path);

// The missing-file check's filters. Each takes items from the front of `pending` until one
// passes and gives its root key, or nothing when none is left.
// A folder passes when it is still a listable directory and not a link; each one that fails
// counts once in `unreadable`.
std::optional<std::string> next_accessible_folder(std::span<const std::filesystem::path>& pending,
                                                  std::uint32_t& unreadable);
// A file passes when it is still not found while its folder can be listed.
std::optional<std::string> next_vanished_file(std::span<const std::filesystem::path>& pending);

} // namespace scan
} // namespace fenwa
