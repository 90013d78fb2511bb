#pragma once

// The two small threads that keep slow work off the UI thread: the artwork worker, which decodes
// stored covers for the texture cache, and the download-folder picker, which shows one folder
// dialog and sends its answer.

#include "app/services.hpp"
#include "util/channel.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fenwa::app {

inline constexpr std::size_t ARTWORK_CHANNEL_CAPACITY = 96;
inline constexpr std::string_view DOWNLOAD_FOLDER_TITLE = "Save YouTube audio to\u2026";

// Body of the "fenwa-artwork" thread: answers each request with the 360-pixel picture, else the
// 80-pixel one, else no picture, and calls `wake` after each answer. Ends when either channel
// closes.
void artwork_worker(util::Sender<ArtworkResult> results, util::Receiver<std::string> requests,
                    std::function<void()> wake);

// The artwork worker of the running program: a detached thread with two channels of 96.
std::unique_ptr<ArtworkWorker> thread_artwork_worker();

// Shows a folder dialog; owns what it needs, so that it may run on a thread of its own.
using FolderDialog = std::function<std::optional<std::filesystem::path>(
    const std::string& title, const std::filesystem::path& start)>;

// Body of the "download-folder" thread: one dialog starting in `current` (where the platform
// chooses when it is empty), its answer sent (nothing for a cancel; dropped when nobody
// listens any more), then `wake`.
void download_folder_picker(std::function<void()> wake,
                            util::Sender<std::optional<std::filesystem::path>> answer,
                            std::filesystem::path current, FolderDialog dialog);

// Starts the "download-folder" thread (never joined); the receiving end of its one answer, or
// none when the thread can't be started.
std::optional<util::Receiver<std::optional<std::filesystem::path>>>
start_download_folder_picker(std::function<void()> wake, std::filesystem::path current,
                             FolderDialog dialog);

// The desktop's folder dialog (the portal, else zenity) as a self-contained call.
FolderDialog desktop_folder_dialog();

// The picker of the running program: each start is a "download-folder" thread showing `dialog`.
std::unique_ptr<FolderPicker> thread_folder_picker(FolderDialog dialog);

} // namespace fenwa::app
