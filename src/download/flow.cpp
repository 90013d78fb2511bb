// The "youtube-download" worker: one link to one tagged track in the library and a playlist.
// Every stage shows in the job's status; the job's temporary folder inside the destination is
// deleted in every outcome before the final status is set.

#include "download/job.hpp"
#include "download/library_import.hpp"
#include "download/link.hpp"
#include "download/process.hpp"
#include "download/tagging.hpp"
#include "download/tools.hpp"
#include "download/unique_dir.hpp"
#include "engine/decoder.hpp"
#include "paths/paths.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace fenwa::download {

namespace fs = std::filesystem;

namespace {

// 1'073'741'824 is 1024³ bytes. A file of exactly this size is still accepted.
constexpr std::uint64_t MAX_AUDIO_BYTES = 1'073'741'824; // 1 GiB
constexpr std::string_view DOWNLOAD_FOLDER_PREFIX = ".fenwa-download-";

using Imported = std::pair<std::int64_t, PlaylistId>;

DownloadError cancelled() {
    return message(std::string(CANCELLED));
}

// The audio must open in the player's own decoder and give at least one sample.
DlResult<void> check_playable(const fs::path& audio, std::uint64_t size) {
    // O_CLOEXEC keeps this descriptor out of any child process started while it is open.
    int fd = ::open(audio.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(io_message(IoError::from_errno(errno, audio.string())));
    // The file is opened as m4a with its known size. The decoder's own message becomes the cause
    // of the error.
    auto decoder = engine::Decoder::open(fd, size, "m4a", {});
    if (!decoder)
        return std::unexpected(audio_open_error(decoder.error()));
    // One frame needs one float per channel. The max with 1 keeps the buffer non-empty if the
    // decoder reports 0 channels.
    std::vector<float> frame(std::max<std::size_t>((*decoder)->channels(), 1));
    if ((*decoder)->read(frame.data(), 1) == 0)
        return std::unexpected(message("The downloaded audio contains no playable samples."));
    return {};
}

// Runs the stages in order, and each failure returns its own error. `temp_dir` is an
// out-parameter, set as soon as the folder exists, so `run_job` can delete it even when a later
// stage fails or throws.
DlResult<Imported> flow(const DownloadRequest& request, DownloadState& state,
                        const CancelFlag& cancel, const DownloadConfig& config,
                        std::optional<fs::path>& temp_dir) {
    const JobContext job{state, cancel, config};

    // The link is checked before anything touches the disk.
    auto link = canonical_video_url(request.url);
    if (!link)
        return std::unexpected(link.error());

    std::error_code ec;
    fs::create_directories(request.destination, ec);
    if (ec)
        return std::unexpected(
            with_context("Couldn't create the destination folder. Choose another folder",
                         IoError::from_error_code(ec, request.destination.string())));
    // Later paths are built on the canonical folder rather than the path as requested.
    const fs::path destination = fs::canonical(request.destination, ec);
    if (ec)
        return std::unexpected(with_context("Couldn't open the destination folder",
                                            IoError::from_error_code(ec, request.destination)));
    // The library scan passes over folders with this prefix, so half-finished files never
    // reach the library.
    auto temp = create_unique_dir(destination, DOWNLOAD_FOLDER_PREFIX, 0700);
    if (!temp)
        return std::unexpected(with_context(
            "Couldn't write to the destination folder. Check its permissions and free space",
            temp.error()));
    temp_dir = *temp;

    if (auto made = paths::create_private_dirs(request.tools_dir); !made)
        return std::unexpected(
            with_context("Couldn't create the download tools folder", made.error()));
    const fs::path tools_dir = fs::canonical(request.tools_dir, ec);
    if (ec)
        return std::unexpected(io_message(IoError::from_error_code(ec, request.tools_dir)));
    auto tools = ensure_tools(job, tools_dir);
    if (!tools)
        return std::unexpected(tools.error());

    // Cancellation is checked between stages. `run_tool` also receives `job`, which holds the
    // cancel flag.
    if (cancel.load())
        return std::unexpected(cancelled());
    set_status(state, "Connecting to YouTube…", false);
    std::vector<std::string> args = {"--js-runtimes", "deno:" + tools->runtime.string()};
    for (auto& arg : ytdlp_args(*link))
        args.push_back(std::move(arg));
    auto ran =
        run_tool(job, {tools->downloader, tools->downloader_fd.get(), std::move(args), *temp_dir});
    if (!ran)
        return std::unexpected(ran.error());
    if (cancel.load())
        return std::unexpected(cancelled());

    // Only a plain file counts: a link left in the folder would point the tagging and the
    // save at some other file.
    const fs::path audio = *temp_dir / "audio.m4a";
    // `symlink_status` doesn't follow a link, so a link named audio.m4a fails this check. A
    // missing file fails it too and gets the same message.
    if (!fs::is_regular_file(fs::symlink_status(audio, ec)))
        return std::unexpected(
            message("YouTube didn't provide downloadable M4A audio. Live, private, "
                    "age-restricted and protected videos aren't supported. Try a different "
                    "video."));
    const std::uint64_t size = fs::file_size(audio, ec);
    if (ec)
        return std::unexpected(io_message(IoError::from_error_code(ec, audio.string())));
    // Only sizes from 1 up to MAX_AUDIO_BYTES are accepted.
    if (size == 0 || size > MAX_AUDIO_BYTES)
        return std::unexpected(message("YouTube returned empty audio or exceeded the 1 GiB "
                                       "download limit. Try a shorter video."));

    auto info = read_info_json(*temp_dir / "audio.info.json");
    if (!info)
        return std::unexpected(
            with_context("Couldn't read the downloaded track information", info.error()));
    // "YouTube audio" stands in when the info has no title. `clean_text` is applied to the
    // fallback as well.
    const std::string title = clean_text(string_member(*info, "title").value_or("YouTube audio"));
    // The "artist" member and the whole info both go to `uploader_field`. "YouTube" is used when
    // it yields nothing.
    const std::string artist =
        clean_text(uploader_field(string_member(*info, "artist"), *info).value_or("YouTube"));

    set_status(state, "Checking audio and saving tags…", true);
    // Playability is checked before tagging, so a file the decoder can't read is never tagged or
    // saved.
    if (auto playable = check_playable(audio, size); !playable)
        return std::unexpected(playable.error());
    if (auto tagged = write_title_artist(audio, title, artist); !tagged)
        return std::unexpected(
            with_context("Couldn't save the track's title and artist", tagged.error()));

    // The commit point: a cancel either lands before it or is refused from here on.
    if (cancel.load())
        return std::unexpected(cancelled());
    {
        // The check repeats under `state.mutex`, and `cancellable` is cleared inside the same
        // lock. Code that holds the mutex therefore sees no gap between the last check and the
        // flag change.
        std::lock_guard lock(state.mutex);
        if (cancel.load())
            return std::unexpected(cancelled());
        state.cancellable = false;
    }

    set_status(state, "Adding to your music…", true);
    // The id is the text after the last '=' of the canonical link: a link ending "=xyz" gives
    // "xyz".
    const std::string id = link->substr(link->rfind('=') + 1);
    // The id in brackets gives different stems to two videos with the same title.
    auto saved = save_unique(audio, destination, safe_file_stem(title) + " [" + id + "]");
    if (!saved)
        return std::unexpected(saved.error());
    {
        // `saved_path` is set before the import, so it stays set when the import fails. That
        // matches the error telling the user the audio was saved.
        std::lock_guard lock(state.mutex);
        state.saved_path = *saved;
    }
    auto imported = import_download(request.library_db, *saved, request.playlist);
    if (!imported)
        return std::unexpected(with_context("Audio saved, but couldn't be added to the library. "
                                            "Use Add music to import the saved file",
                                            imported.error()));
    return *imported;
}

} // namespace

// Deletes the temporary folder before it takes the lock and sets the final status, so a finished
// status never appears while that folder still exists.
void run_job(DownloadRequest request, std::shared_ptr<DownloadState> state,
             std::shared_ptr<CancelFlag> cancel, DownloadConfig config) {
    std::optional<fs::path> temp_dir;
    std::optional<DlResult<Imported>> outcome;
    // A thrown exception leaves `outcome` empty, which the status below reports as an unexpected
    // stop.
    try {
        outcome = flow(request, *state, *cancel, config, temp_dir);
    } catch (...) {
        // An internal fault, in the flow or in a reader thread: reported below.
    }
    if (temp_dir) {
        // The error_code overload means a failed removal is ignored rather than thrown.
        std::error_code ec;
        fs::remove_all(*temp_dir, ec);
    }

    std::lock_guard lock(state->mutex);
    if (!outcome) {
        state->status_text = "The download stopped unexpectedly. Please try again.";
        state->failed = true;
    } else if (*outcome) {
        state->result = **outcome;
        state->status_text = "Downloaded and added to your music.";
        state->progress = 1.0F;
    } else if (cancel->load()) {
        state->status_text = CANCELLED;
    } else {
        state->status_text = outcome->error().full_text();
        state->failed = true;
    }
    // `running` and `cancellable` are cleared last, after every branch above.
    state->running = false;
    state->cancellable = false;
}

} // namespace fenwa::download
