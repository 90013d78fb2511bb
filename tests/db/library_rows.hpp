/*
 * Lets a test state songs as `Song` values with designated initializers and turn each into one
 * `tracks` row through `SongLibrary::add`. The one-song `add` binds every field, fills in `path`
 * and `album_key` itself, and returns the new row id. The vector overload calls it in order and so
 * returns ids in the same order. `titles` and `ids_of` turn any returned rows into plain vectors,
 * so a whole expected order can be compared in one `EXPECT_EQ`.
 */
#pragma once

// A small library written row by row, with every column the list and search queries read, so
// that each test can state the rows it needs and the order it expects.

#include "db/fixture.hpp"
#include "search/album_key.hpp"

#include <optional>
#include <string>
#include <vector>

namespace fenwa::test {

struct Song {
    std::string title{};
    std::optional<std::string> artist{};
    std::optional<std::string> album{};
    std::optional<std::string> album_artist{};
    std::optional<std::string> genre{};
    std::optional<std::int64_t> year{};
    std::optional<std::int64_t> disc{};
    std::optional<std::int64_t> track{};
    std::optional<std::int64_t> duration_ms = 180000;
    // Every song shares this `date_added` unless a test sets it, so date ordering among such songs
    // falls to whatever breaks ties.
    std::int64_t date_added = 1000;
    std::int64_t play_count = 0;
    std::optional<std::int64_t> last_played{};
    bool favorite = false;
    bool missing = false;
    std::int64_t rating = 0;
    std::optional<std::string> artwork{};
    std::string path{}; // derived from the title when empty
};

struct SongLibrary : LibraryFixture {
    // Inserts the songs in order; the n-th song gets id n + 1 on a fresh library.
    std::vector<db::TrackId> add(const std::vector<Song>& songs) {
        std::vector<db::TrackId> ids;
        for (const Song& s : songs)
            ids.push_back(add(s));
        return ids;
    }

    db::TrackId add(const Song& s) {
        auto stmt = must(conn.prepare(
            "INSERT INTO tracks (path, path_key, file_size, mtime, duration_ms, title, artist, "
            "album, album_artist, album_key, track_number, disc_number, genre, year, format, "
            "artwork_hash, date_added, last_played, play_count, favorite, missing, rating) "
            "VALUES (?1, ?1, 1000, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'mp3', ?12, ?13, "
            "?14, ?15, ?16, ?17, ?18)"));
        // The serial counts only generated paths, so two songs both titled "x" get "/lib/x-1.mp3"
        // and "/lib/x-2.mp3"; `path_key` takes the same text through `?1`.
        std::string path =
            s.path.empty() ? "/lib/" + s.title + "-" + std::to_string(++serial_) + ".mp3" : s.path;
        must(stmt.bind_text(1, path));
        must(stmt.bind_opt_i64(2, s.duration_ms));
        must(stmt.bind_text(3, s.title));
        must(stmt.bind_opt_text(4, s.artist));
        must(stmt.bind_opt_text(5, s.album));
        must(stmt.bind_opt_text(6, s.album_artist));
        // Absent texts go in as empty strings, so an absent artist and an empty artist yield the
        // same album key.
        must(stmt.bind_text(7, search::album_key(s.album_artist.value_or(""), s.artist.value_or(""),
                                                 s.album.value_or(""))));
        must(stmt.bind_opt_i64(8, s.track));
        must(stmt.bind_opt_i64(9, s.disc));
        must(stmt.bind_opt_text(10, s.genre));
        must(stmt.bind_opt_i64(11, s.year));
        must(stmt.bind_opt_text(12, s.artwork));
        must(stmt.bind_i64(13, s.date_added));
        must(stmt.bind_opt_i64(14, s.last_played));
        must(stmt.bind_i64(15, s.play_count));
        // Both flags are stored as the integers 1 and 0.
        must(stmt.bind_i64(16, s.favorite ? 1 : 0));
        must(stmt.bind_i64(17, s.missing ? 1 : 0));
        must(stmt.bind_i64(18, s.rating));
        must(stmt.run());
        return conn.last_insert_rowid();
    }

    void exec(const std::string& sql) { must(conn.execute_batch(sql)); }

private:
    // Per-fixture counter; the first generated path ends in "-1".
    int serial_ = 0;
};

// Works on any range whose elements have a `title` member, such as the vectors and pages the list
// queries return.
template <class Rows> std::vector<std::string> titles(const Rows& tracks) {
    std::vector<std::string> out;
    for (const auto& t : tracks)
        out.push_back(t.title);
    return out;
}

template <class Rows> std::vector<db::TrackId> ids_of(const Rows& tracks) {
    std::vector<db::TrackId> out;
    for (const auto& t : tracks)
        out.push_back(t.id);
    return out;
}

} // namespace fenwa::test
