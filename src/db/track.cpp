/*
 * Maps one track-query row onto `Track` by column position, sending stored integers through the
 * clamps, and adds the time helpers and two ways of stepping through rows. `track_from_row` is the
 * one mapper: `collect_tracks` hands it to `collect_rows`, which skips and counts rejected rows,
 * while `track_rows_next` returns the first failure to its caller. Title, artist, album, album
 * artist, genre and format are read leniently, so a bad value there empties the field; a failed
 * read of any other column rejects the whole row.
 */
#include "db/track.hpp"

#include "util/unicode.hpp"

#include <chrono>
#include <limits>

namespace fenwa::db {

namespace {

// Texts that the rest of the system shows as they are: anything but valid UTF-8 TEXT reads as
// the empty text.
std::string lenient_text(const Row& row, int index) {
    // A value of any type other than Text gives the empty text rather than an error, so the row
    // still maps.
    if (row.type(index) != ValueType::Text)
        return {};
    auto value = row.text(index);
    if (!util::is_valid_utf8(value))
        return {};
    return std::string(value);
}

// A NULL column stays empty, and a failed read is passed up unchanged. A present integer is
// clamped into the u32 range: a stored year of -3 reads as 0, and 5'000'000'000 reads as
// 4294967295, each with a DEBUG event naming `field`.
Result<std::optional<std::uint32_t>> opt_u32(const Row& row, int index, std::string_view field) {
    auto value = row.get_opt_i64(index);
    if (!value)
        return std::unexpected(value.error());
    if (!*value)
        return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(clamp_u32(**value, field));
}

} // namespace

// Moves the value of a successful Result into `target`, or returns its error from the enclosing
// function. It is undefined right after `track_from_row`.
#define FENWA_TRY_ASSIGN(target, expr)                                                             \
    do {                                                                                           \
        auto fenwa_value_ = (expr);                                                                \
        if (!fenwa_value_)                                                                         \
            return std::unexpected(fenwa_value_.error());                                          \
        target = std::move(*fenwa_value_);                                                         \
    } while (0)

// Reads columns 0 to 25 in TRACK_COLUMNS order. A query that selects other columns, or the same
// ones in another order, fills the wrong fields or fails on a type. The first failed strict read
// becomes the result, and the row is rejected.
Result<Track> track_from_row(const Row& row) {
    Track t;
    FENWA_TRY_ASSIGN(t.id, row.get_i64(0));
    std::string path;
    FENWA_TRY_ASSIGN(path, row.get_text(1));
    t.path = std::filesystem::path(std::move(path));
    t.title = lenient_text(row, 2);
    t.artist = lenient_text(row, 3);
    t.album = lenient_text(row, 4);
    t.album_artist = lenient_text(row, 5);
    FENWA_TRY_ASSIGN(t.album_key, row.get_text(6));
    FENWA_TRY_ASSIGN(t.track_number, opt_u32(row, 7, "track_number"));
    FENWA_TRY_ASSIGN(t.disc_number, opt_u32(row, 8, "disc_number"));
    t.genre = lenient_text(row, 9);
    FENWA_TRY_ASSIGN(t.year, opt_u32(row, 10, "year"));
    {
        // NULL leaves `duration_ms` empty, but a negative stored duration becomes 0 rather than
        // empty.
        std::optional<std::int64_t> duration;
        FENWA_TRY_ASSIGN(duration, row.get_opt_i64(11));
        if (duration)
            t.duration_ms = clamp_u64(*duration, "duration_ms");
    }
    t.format = lenient_text(row, 12);
    FENWA_TRY_ASSIGN(t.artwork_hash, row.get_opt_text(13));
    {
        std::optional<double> gain;
        FENWA_TRY_ASSIGN(gain, row.get_opt_real(14));
        // The stored real is narrowed to float.
        if (gain)
            t.replaygain_track = static_cast<float>(*gain);
    }
    FENWA_TRY_ASSIGN(t.date_added, row.get_i64(15));
    FENWA_TRY_ASSIGN(t.last_played, row.get_opt_i64(16));
    {
        std::int64_t count = 0;
        FENWA_TRY_ASSIGN(count, row.get_i64(17));
        t.play_count = clamp_u32(count, "play_count");
    }
    {
        std::int64_t flag = 0;
        FENWA_TRY_ASSIGN(flag, row.get_i64(18));
        // Any nonzero integer counts as true, not only 1. The same variable is then reused for the
        // `missing` column.
        t.favorite = flag != 0;
        FENWA_TRY_ASSIGN(flag, row.get_i64(19));
        t.missing = flag != 0;
    }
    {
        std::int64_t size = 0;
        FENWA_TRY_ASSIGN(size, row.get_i64(20));
        t.file_size = clamp_u64(size, "file_size");
    }
    {
        std::int64_t rating = 0;
        FENWA_TRY_ASSIGN(rating, row.get_i64(21));
        // Ratings are forced into 0..5 with no log event: a stored 7 reads as 5 and -1 reads as 0.
        t.rating = static_cast<std::uint8_t>(rating < 0 ? 0 : (rating > 5 ? 5 : rating));
    }
    FENWA_TRY_ASSIGN(t.lyrics, row.get_opt_text(22));
    FENWA_TRY_ASSIGN(t.bitrate, opt_u32(row, 23, "bitrate"));
    FENWA_TRY_ASSIGN(t.sample_rate, opt_u32(row, 24, "sample_rate"));
    {
        std::optional<std::int64_t> channels;
        FENWA_TRY_ASSIGN(channels, row.get_opt_i64(25));
        // Channels are forced into 0..255 with no log event: 300 reads as 255.
        if (channels)
            t.channels =
                static_cast<std::uint8_t>(*channels < 0 ? 0 : (*channels > 255 ? 255 : *channels));
    }
    return t;
}

#undef FENWA_TRY_ASSIGN

std::uint32_t clamp_u32(std::int64_t value, std::string_view field) {
    if (value < 0) {
        FENWA_DEBUG(LOG_TARGET, "negative stored value clamped to 0 (u32)",
                    log::num("value", value), log::text("field", field));
        return 0;
    }
    // The limit is held as int64 so the comparison stays in signed 64-bit arithmetic.
    constexpr std::int64_t max = std::numeric_limits<std::uint32_t>::max();
    if (value > max) {
        FENWA_DEBUG(LOG_TARGET, "stored value above u32::MAX clamped", log::num("value", value),
                    log::text("field", field));
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

// Only negative values change, since every non-negative int64 fits in u64.
std::uint64_t clamp_u64(std::int64_t value, std::string_view field) {
    if (value < 0) {
        FENWA_DEBUG(LOG_TARGET, "negative stored value clamped to 0 (u64)",
                    log::num("value", value), log::text("field", field));
        return 0;
    }
    return static_cast<std::uint64_t>(value);
}

// Times before the epoch give 0. `duration_cast` truncates, so 1.9 s after the epoch gives 1.
std::int64_t unix_seconds(util::WallTime time) {
    auto since = time.time_since_epoch();
    if (since.count() < 0)
        return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::int64_t unix_now() {
    return unix_seconds(util::system_clock().wall_now());
}

// The first error is wrapped as "Some(...)" in the event's error field. The other errors are only
// counted.
void warn_skipped_rows(std::string_view label, std::size_t skipped, const AppError& first) {
    FENWA_WARN(LOG_TARGET, "skipped unparseable rows", log::text("query", label),
               log::num("skipped", skipped),
               log::display("error", "Some(" + error::debug_app_error(first) + ")"));
}

std::vector<Track> collect_tracks(Statement& rows, std::string_view label) {
    return collect_rows<Track>(rows, label, [](const Row& row) { return track_from_row(row); });
}

// No row ends the sequence with an empty optional. A failed step or a failed mapping comes back as
// the error, so nothing is skipped here.
Result<std::optional<Track>> track_rows_next(Statement& rows) {
    auto has_row = rows.step();
    if (!has_row)
        return std::unexpected(has_row.error());
    if (!*has_row)
        return std::optional<Track>();
    auto track = track_from_row(rows.row());
    if (!track)
        return std::unexpected(track.error());
    return std::optional<Track>(std::move(*track));
}

} // namespace fenwa::db
