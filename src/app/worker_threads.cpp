/*
 * Puts slow work on detached threads that talk to the UI thread only through channels. The artwork
 * worker takes cover hashes from a request channel and answers each one with decoded pixels. The
 * folder picker shows one dialog and sends its single answer. After each answer the thread calls
 * `wake` so the UI side looks at its receiver. If a thread can't be started, the error is logged
 * and the start gives nothing, which leaves the caller without that service.
 */
#include "app/worker_threads.hpp"

#include "app/app.hpp"
#include "app/artwork_cache.hpp"
#include "artwork/artwork.hpp"
#include "util/thread.hpp"
#include "win/file_dialogs.hpp"

#include <system_error>

namespace fenwa::app {

namespace {

// The full-size file is tried first and the thumbnail second. Nothing is returned when neither can
// be read and decoded.
std::optional<DecodedPicture> load_cover(const std::string& hash) {
    // A key that is not a stored name is answered without touching the disk.
    if (!is_artwork_hash(hash))
        return std::nullopt;
    auto image = artwork::load_for_display(artwork::full_path(hash));
    if (!image)
        image = artwork::load_for_display(artwork::thumbnail_path(hash));
    if (!image)
        return std::nullopt;
    return DecodedPicture{image->width, image->height, std::move(image->pixels)};
}

class ThreadArtworkWorker final : public ArtworkWorker {
public:
    // Both channels hold up to 96 items. The thread keeps the result sender and the request
    // receiver, and the caller gets the request sender and the result receiver.
    std::optional<ArtworkChannels> start(std::function<void()> wake) override {
        auto [request_tx, request_rx] = util::make_channel<std::string>(ARTWORK_CHANNEL_CAPACITY);
        auto [result_tx, result_rx] = util::make_channel<ArtworkResult>(ARTWORK_CHANNEL_CAPACITY);
        try {
            // Never joined: it ends once the application drops its channel ends.
            util::spawn_thread("fenwa-artwork", [results = std::move(result_tx),
                                                 requests = std::move(request_rx),
                                                 wake = std::move(wake)]() mutable {
                artwork_worker(std::move(results), std::move(requests), std::move(wake));
            }).detach();
        } catch (const std::system_error& error) {
            FENWA_WARN(LOG_TARGET, "couldn't start artwork worker",
                       log::display("error", error.what()));
            return std::nullopt;
        }
        return ArtworkChannels{std::move(request_tx), std::move(result_rx)};
    }
};

class ThreadFolderPicker final : public FolderPicker {
public:
    // Each `start` passes a copy of `dialog_` to the new thread, so the picker can be started
    // again.
    explicit ThreadFolderPicker(FolderDialog dialog) : dialog_(std::move(dialog)) {}
    std::optional<util::Receiver<std::optional<std::filesystem::path>>>
    start(std::function<void()> wake, std::filesystem::path current) override {
        return start_download_folder_picker(std::move(wake), std::move(current), dialog_);
    }

private:
    FolderDialog dialog_;
};

} // namespace

void artwork_worker(util::Sender<ArtworkResult> results, util::Receiver<std::string> requests,
                    std::function<void()> wake) {
    // The loop ends when `recv` yields nothing. It also returns early once a result can't be sent,
    // because nobody is left to read it.
    while (auto hash = requests.recv()) {
        ArtworkResult result{*hash, load_cover(*hash)};
        if (!results.send(std::move(result)))
            return;
        if (wake)
            wake();
    }
}

std::unique_ptr<ArtworkWorker> thread_artwork_worker() {
    return std::make_unique<ThreadArtworkWorker>();
}

void download_folder_picker(std::function<void()> wake,
                            util::Sender<std::optional<std::filesystem::path>> answer,
                            std::filesystem::path current, FolderDialog dialog) {
    // With no dialog set, `chosen` stays empty and is still sent, so the caller receives it just
    // as it would a cancel.
    std::optional<std::filesystem::path> chosen;
    if (dialog)
        chosen = dialog(std::string(DOWNLOAD_FOLDER_TITLE), current);
    // The slot is free, so this never waits; a receiver that is gone drops the answer.
    (void)answer.try_send(std::move(chosen));
    if (wake)
        wake();
}

std::optional<util::Receiver<std::optional<std::filesystem::path>>>
start_download_folder_picker(std::function<void()> wake, std::filesystem::path current,
                             FolderDialog dialog) {
    // A capacity of 1 is enough for the single answer, which the picker's `try_send` relies on.
    auto [tx, rx] = util::make_channel<std::optional<std::filesystem::path>>(std::size_t{1});
    try {
        util::spawn_thread("download-folder", [wake = std::move(wake), tx = std::move(tx),
                                               current = std::move(current),
                                               dialog = std::move(dialog)]() mutable {
            download_folder_picker(std::move(wake), std::move(tx), std::move(current),
                                   std::move(dialog));
        }).detach();
    } catch (const std::system_error& error) {
        FENWA_WARN(LOG_TARGET, "couldn't start the folder picker",
                   log::display("error", error.what()));
        return std::nullopt;
    }
    return std::move(rx);
}

std::unique_ptr<FolderPicker> thread_folder_picker(FolderDialog dialog) {
    return std::make_unique<ThreadFolderPicker>(std::move(dialog));
}

FolderDialog desktop_folder_dialog() {
    // Only the first chosen path is used; an empty result becomes "nothing", which callers treat
    // as a cancel.
    return [](const std::string& title, const std::filesystem::path& start) {
        auto result =
            win::dialogs::show_dialog({win::dialogs::DialogKind::Folder, title, {}, start, {}});
        std::optional<std::filesystem::path> chosen;
        if (!result.paths.empty())
            chosen = std::move(result.paths.front());
        return chosen;
    };
}

} // namespace fenwa::app
