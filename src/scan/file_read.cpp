#include "scan/file_read.hpp"

#include "artwork/artwork.hpp"
#include "metadata/metadata.hpp"
#include "search/album_key.hpp"
#include "util/unicode.hpp"

#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace fenwa::scan {

namespace fs = std::filesystem;

Result<FileState> file_state(const fs::path& file) {
    if (!util::is_valid_utf8(file.native()))
        return std::unexpected(AppError(
            IoError::custom(IoError::Kind::InvalidData, "file name is not valid UTF-8: " +
                                                            util::sanitize_utf8(file.native()))));
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::unexpected(AppError(IoError::from_errno(errno, file.string())));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(AppError(
            IoError::custom(IoError::Kind::InvalidInput,
                            "not a regular file: " + util::sanitize_utf8(file.native()))));
    FileState state;
    state.size = static_cast<std::uint64_t>(st.st_size);
    constexpr std::int64_t NS = 1'000'000'000;
    const std::int64_t sec = st.st_mtim.tv_sec;
    const std::int64_t nsec = st.st_mtim.tv_nsec;
    if (sec < 0)
        state.mtime = 0;
    else if (sec > (std::numeric_limits<std::int64_t>::max() - nsec) / NS)
        state.mtime = std::numeric_limits<std::int64_t>::max();
    else
        state.mtime = sec * NS + nsec;
    return state;
}

db::ScannedTrack read_scanned_track(const fs::path& file, const std::string& key,
                                    const FileState& state) {
    TrackMetadata meta = metadata::read_track_metadata(file);
    std::optional<ArtworkHash> artwork_hash;
    if (meta.picture)
        artwork_hash = artwork::store_embedded(*meta.picture);
    db::ScannedTrack track;
    track.path = file;
    track.path_key = key;
    track.file_size = state.size;
    track.mtime = state.mtime;
    track.duration_ms = meta.duration_ms;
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
    track.artwork_hash = std::move(artwork_hash);
    track.replaygain_track = meta.replaygain_track;
    track.rating = 0;
    track.lyrics = std::move(meta.lyrics);
    track.bitrate = meta.bitrate;
    track.sample_rate = meta.sample_rate;
    track.channels = meta.channels;
    return track;
}

} // namespace fenwa::scan
