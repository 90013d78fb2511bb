/*
 * Turns one scanned path into what the writer needs: `file_state` checks that the name is valid
 * UTF-8 and that it names a regular file, then takes its size and modification time from `stat`.
 * `PictureStore` lets concurrent readers share one store per distinct picture, keyed by SHA-256
 * digest. The first caller of a digest stores the picture, and later callers get the same ticket.
 * `hash_of` blocks on the condition variable until that ticket is done. `read_scanned_track` reads
 * the tags, passes any embedded picture to the store and copies the rest into a
 * `db::ScannedTrack`.
 */
#include "scan/file_read.hpp"

#include "artwork/artwork.hpp"
#include "metadata/metadata.hpp"
#include "search/album_key.hpp"
#include "util/unicode.hpp"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace fenwa::scan {

namespace fs = std::filesystem;

Result<FileState> file_state(const std::string& file) {
    if (!util::is_valid_utf8(file))
        return std::unexpected(
            AppError(IoError::custom(IoError::Kind::InvalidData, "file name is not valid UTF-8: " +
                                                                     util::sanitize_utf8(file))));
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::unexpected(AppError(IoError::from_errno(errno, file)));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(AppError(IoError::custom(
            IoError::Kind::InvalidInput, "not a regular file: " + util::sanitize_utf8(file))));
    FileState state;
    state.size = static_cast<std::uint64_t>(st.st_size);
    constexpr std::int64_t NS = 1'000'000'000;
    const std::int64_t sec = st.st_mtim.tv_sec;
    const std::int64_t nsec = st.st_mtim.tv_nsec;
    // Seconds before 1970 clamp to 0. The overflow test rearranges sec * NS + nsec <= max so that
    // nothing overflows while checking. For example, sec 2 and nsec 5 give 2'000'000'005.
    if (sec < 0)
        state.mtime = 0;
    else if (sec > (std::numeric_limits<std::int64_t>::max() - nsec) / NS)
        state.mtime = std::numeric_limits<std::int64_t>::max();
    else
        state.mtime = sec * NS + nsec;
    return state;
}

std::shared_ptr<PictureStore::Ticket> PictureStore::store(std::span<const std::uint8_t> bytes) {
    // Used for pictures that bypass the digest map, so those are never shared between callers.
    auto stored_now = [&] {
        auto ticket = std::make_shared<Ticket>();
        ticket->hash = artwork::store_embedded(bytes);
        ticket->done = true;
        return ticket;
    };
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // A picture the store refuses anyway, or one that can't be hashed here, goes straight to it.
    if (bytes.empty() || bytes.size() > artwork::MAX_EMBEDDED_BYTES ||
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1)
        return stored_now();
    std::string key(reinterpret_cast<const char*>(digest.data()), length);
    std::shared_ptr<Ticket> ticket;
    {
        std::lock_guard lock(mutex_);
        // Only the first caller with this digest creates the ticket. Any later caller gets the
        // shared ticket at once, even while it is not yet done, and does not wait here.
        auto [it, first] = tickets_.try_emplace(std::move(key));
        if (!first)
            return it->second;
        // The ticket is in the map before the slow store runs outside the lock, so concurrent
        // readers of the same cover find it instead of storing it again.
        it->second = ticket = std::make_shared<Ticket>();
    }
    std::optional<ArtworkHash> hash;
    try {
        hash = artwork::store_embedded(bytes);
    } catch (...) {
        std::lock_guard lock(mutex_);
        ticket->done = true;
        stored_.notify_all();
        throw;
    }
    // Setting the hash and `done` under the mutex, then notifying, lets waiters see both together.
    std::lock_guard lock(mutex_);
    ticket->hash = std::move(hash);
    ticket->done = true;
    stored_.notify_all();
    return ticket;
}

bool PictureStore::is_stored(const Ticket& ticket) {
    std::lock_guard lock(mutex_);
    return ticket.done;
}

std::optional<ArtworkHash> PictureStore::hash_of(const Ticket& ticket) {
    std::unique_lock lock(mutex_);
    // Blocks until the storing reader finishes. The result is empty when the store gave no hash or
    // threw.
    stored_.wait(lock, [&] { return ticket.done; });
    return ticket.hash;
}

ReadTrack read_scanned_track(const fs::path& file, const std::string& key, const FileState& state,
                             PictureStore& pictures) {
    TrackMetadata meta = metadata::read_track_metadata(file);
    ReadTrack read;
    if (meta.picture)
        read.picture = pictures.store(*meta.picture);
    db::ScannedTrack& track = read.track;
    track.path = file;
    track.path_key = key;
    track.file_size = state.size;
    track.mtime = state.mtime;
    track.duration_ms = meta.duration_ms;
    // The album key is computed before the moves below empty these strings.
    track.album_key = search::album_key(meta.album_artist, meta.artist, meta.album);
    track.title = std::move(meta.title);
    track.artist = std::move(meta.artist);
    track.album = std::move(meta.album);
    track.album_artist = std::move(meta.album_artist);
    track.track_number = meta.track_number;
    track.disc_number = meta.disc_number;
    track.genre = std::move(meta.genre);
    track.year = meta.year;
    track.format = std::move(meta.format);
    track.replaygain_track = meta.replaygain_track;
    track.rating = 0;
    track.lyrics = std::move(meta.lyrics);
    track.bitrate = meta.bitrate;
    track.sample_rate = meta.sample_rate;
    track.channels = meta.channels;
    return read;
}

} // namespace fenwa::scan
