#pragma once

// Watching the library folders for changes with inotify. Every folder below each root gets a
// watch of its own, added as folders appear and dropped as they go. A root that vanishes is
// watched for from its nearest existing parent and taken up again when it comes back. One
// thread reads the changes and sends them on; the owner only drains a channel.

#include "error/error.hpp"
#include "util/channel.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fenwa::win {

// One batch of changes as the system reported them, or a note that changes were missed (the
// kernel's queue overflowed). Either way something changed.
struct WatchEvent {
    std::vector<std::filesystem::path> paths;
    std::optional<std::string> error;
};

struct FolderWatchOptions {
    // Called from the watcher's thread after each batch and once more when the folders have
    // been quiet for a little over two seconds, so that a sleeping window looks again.
    std::function<void()> wake;
    // Fewer watches than the system allows; for tests of a tree larger than the limit.
    std::optional<std::size_t> watch_limit;
};

class FolderWatch {
public:
    // Starts the reading thread. Fails when inotify or the thread can't be had.
    static Result<std::pair<std::unique_ptr<FolderWatch>, util::Receiver<WatchEvent>>>
    start(FolderWatchOptions options = {});

    // Stops the thread and ends every watch; the channel closes.
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches the folder and every folder below it. Fails when the folder itself can't be
    // watched. Past the system's limit, one WARN names the limit and the watches made so far
    // stay.
    Result<void> watch(const std::filesystem::path& root);

    // The folders watched now; for tests.
    std::size_t watched_folders() const;

    struct State;

private:
    explicit FolderWatch(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace fenwa::win
