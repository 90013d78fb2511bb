/*
 * Checks how stored track rows become db::Track values, both through single-track reads and
 * through collect_tracks over a statement selecting TRACK_COLUMNS, and how the id lookups behave.
 * A full row inserted by hand is the reference. Edits to single columns then show which stored
 * values are read as they are, defaulted, clamped with a DEBUG log, or make the row unreadable; an
 * unreadable row is dropped from lists with one WARN per query. The lookup tests cover request
 * order, splitting long id lists, NULL versus empty artists, and errors raised while a statement
 * runs.
 */
#include "db/lookup.hpp"
#include "db/track.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <numeric>

namespace fenwa::test {
namespace {

using TrackRowTest = LibraryFixture;

// Sets every column by hand with the fixed id 7, including path_key and mtime, which TRACK_COLUMNS
// does not select. The album key joins two parts with a unit separator, and the literal is split
// after \x1f so the a of album is not read as another hex digit.
constexpr const char* FULL_INSERT =
    "INSERT INTO tracks (id, path, path_key, file_size, mtime, duration_ms, title, artist, album, "
    "album_artist, album_key, track_number, disc_number, genre, year, format, artwork_hash, "
    "replaygain_track, date_added, last_played, play_count, favorite, missing, rating, lyrics, "
    "bitrate, sample_rate, channels) VALUES (7, '/m/Ünïcode.flac', '/m/Ünïcode.flac', 123456, "
    "99, 215000, 'Tïtle', 'Artist', 'Album', 'Album Artist', 'album artist\x1f"
    "album', 3, 2, "
    "'Genre', 1999, 'FLAC', '0123456789abcdef0123456789abcdef', -6.5, 1700000000, 1700000100, "
    "12, 1, 0, 4, 'la la', 1411, 44100, 2)";

// Builds the Track that FULL_INSERT should read back as; the tolerance test edits a copy of it for
// each case.
db::Track full_track() {
    db::Track t;
    t.id = 7;
    t.path = "/m/Ünïcode.flac";
    t.title = "Tïtle";
    t.artist = "Artist";
    t.album = "Album";
    t.album_artist = "Album Artist";
    // Split after the escape for the same hex-digit reason as in FULL_INSERT.
    t.album_key = "album artist\x1f"
                  "album";
    t.track_number = 3;
    t.disc_number = 2;
    t.genre = "Genre";
    t.year = 1999;
    t.duration_ms = 215000;
    t.format = "FLAC";
    t.artwork_hash = "0123456789abcdef0123456789abcdef";
    t.replaygain_track = -6.5f;
    t.date_added = 1700000000;
    t.last_played = 1700000100;
    t.play_count = 12;
    t.favorite = true;
    t.missing = false;
    t.file_size = 123456;
    t.rating = 4;
    t.lyrics = "la la";
    t.bitrate = 1411;
    t.sample_rate = 44100;
    t.channels = 2;
    return t;
}

TEST_F(TrackRowTest, EveryColumnRoundTripsThroughTheColumnList) {
    must(conn.execute_batch(FULL_INSERT));
    // track_by_id wraps an optional in a result: an absent id gives an empty optional, not an
    // error, as the id 8 check shows.
    auto track = must(db::track_by_id(conn, 7));
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(*track, full_track());
    // A clone must compare equal to the row it came from.
    EXPECT_EQ(track->clone(), *track);
    EXPECT_FALSE(must(db::track_by_id(conn, 8)).has_value());
}

TEST(TrackColumns, ListTheTwentySixColumnsInRecordOrder) {
    // Compared as one exact string, so the column order, spacing and line breaks are fixed; the
    // reads in these tests select through this same string.
    EXPECT_EQ(db::TRACK_COLUMNS,
              "id, path, title, artist, album, album_artist, album_key, track_number,\n"
              " disc_number, genre, year, duration_ms, format, artwork_hash, replaygain_track, "
              "date_added,\n"
              " last_played, play_count, favorite, missing, file_size, rating, lyrics, bitrate, "
              "sample_rate,\n"
              " channels");
}

// One stored value changed from the full row, and what the reader makes of it.
struct Tolerance {
    // A SET clause applied to the full row.
    const char* assignment;
    std::function<void(db::Track&)> expect; // empty: the row can't be read
    const char* debug_line = nullptr;       // a DEBUG event the clamp must log
};

// NULL text becomes empty, and so do a blob artist and an invalid UTF-8 title. Out-of-range
// integers are clamped: rating to 0..5, channels to 0..255, the rest to u32 or u64 limits. Nonzero
// flags read as true. Text in numeric columns, a real in an integer column, a blob in path, album
// key or artwork hash, and invalid UTF-8 lyrics make the row unreadable.
TEST_F(TrackRowTest, StoredValuesAreToleratedClampedOrRefusedColumnByColumn) {
    const Tolerance cases[] = {
        {"title = NULL", [](db::Track& t) { t.title = ""; }},
        {"artist = x'41'", [](db::Track& t) { t.artist = ""; }},
        {"album = NULL, album_artist = NULL, genre = NULL, format = NULL",
         [](db::Track& t) { t.album = t.album_artist = t.genre = t.format = ""; }},
        {"title = CAST(x'ff' AS TEXT)", [](db::Track& t) { t.title = ""; }},
        {"play_count = -3", [](db::Track& t) { t.play_count = 0; },
         "negative stored value clamped to 0 (u32)"},
        {"year = 5000000000", [](db::Track& t) { t.year = 4294967295u; },
         "stored value above u32::MAX clamped"},
        {"duration_ms = -1", [](db::Track& t) { t.duration_ms = 0; },
         "negative stored value clamped to 0 (u64)"},
        {"rating = 9", [](db::Track& t) { t.rating = 5; }},
        {"rating = -1", [](db::Track& t) { t.rating = 0; }},
        {"channels = 300", [](db::Track& t) { t.channels = 255; }},
        {"channels = -2", [](db::Track& t) { t.channels = 0; }},
        {"favorite = 2, missing = 7", [](db::Track& t) { t.favorite = t.missing = true; }},
        {"replaygain_track = 3", [](db::Track& t) { t.replaygain_track = 3.0f; }},
        {"track_number = NULL, lyrics = NULL, artwork_hash = NULL, last_played = NULL",
         [](db::Track& t) {
             t.track_number.reset();
             t.lyrics.reset();
             t.artwork_hash.reset();
             t.last_played.reset();
         }},
        {"duration_ms = 'long'", {}},
        {"track_number = 1.5", {}},
        {"replaygain_track = 'loud'", {}},
        {"artwork_hash = x'00'", {}},
        {"lyrics = CAST(x'ff' AS TEXT)", {}},
        {"path = x'2f'", {}},
        {"album_key = x'00'", {}},
        {"file_size = 'x1'", {}},
        {"rating = 'high'", {}},
    };
    must(conn.execute_batch(FULL_INSERT));
    drop_query_indexes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Each case runs inside a savepoint that is rolled back, so every edit starts from the
        // unchanged full row.
        must(conn.execute_batch("SAVEPOINT s"));
        must(conn.execute_batch(std::string("UPDATE tracks SET ") + c.assignment));
        // Started after the UPDATE, so it sees only the logs of the two reads below.
        log::Capture capture;
        auto read = db::track_by_id(conn, 7);
        // The list path selects through the same column string, so it reads the same row in the
        // same layout as track_by_id.
        auto stmt = must(conn.prepare("SELECT " + std::string(db::TRACK_COLUMNS) + " FROM tracks"));
        auto listed = db::collect_tracks(stmt, "list_test");
        if (c.expect) {
            ASSERT_TRUE(read.has_value()) << display(read.error());
            auto expected = full_track();
            c.expect(expected);
            // read holds a result wrapping an optional, hence the double dereference.
            EXPECT_EQ(**read, expected);
            EXPECT_EQ(listed.size(), 1u);
            if (c.debug_line) {
                EXPECT_TRUE(capture.contains({"DEBUG", c.debug_line}));
            }
            // A tolerated value must not be counted as a skipped row.
            EXPECT_EQ(capture.count({"skipped unparseable rows"}), 0u);
        } else {
            EXPECT_FALSE(read.has_value());
            EXPECT_TRUE(listed.empty());
            // Exactly one WARN, carrying the query label passed to collect_tracks and skipped=1.
            EXPECT_EQ(capture.count(
                          {"WARN", "skipped unparseable rows", "list_test", "skipped=1", "Some("}),
                      1u);
        }
        // Undoes the edit and ends the savepoint before the next case.
        must(conn.execute_batch("ROLLBACK TO s; RELEASE s"));
    }
}

TEST_F(TrackRowTest, UnreadableRowsAreSkippedAndCountedWithOneWarning) {
    for (int i = 0; i < 5; ++i)
        insert_track("/m/" + std::to_string(i) + ".mp3");
    // Rows 2 and 4 get text in an integer column; the statement keeps stepping past them.
    must(conn.execute_batch("UPDATE tracks SET duration_ms = 'x' WHERE id IN (2, 4)"));
    log::Capture capture;
    auto stmt =
        must(conn.prepare("SELECT " + std::string(db::TRACK_COLUMNS) + " FROM tracks ORDER BY id"));
    auto tracks = db::collect_tracks(stmt, "list_tracks");
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].id, 1);
    EXPECT_EQ(tracks[1].id, 3);
    EXPECT_EQ(tracks[2].id, 5);
    // One warning for the whole query, not one per row, with the skipped count of 2 and the name
    // of the failing column.
    EXPECT_EQ(capture.count({"skipped unparseable rows"}), 1u);
    EXPECT_TRUE(capture.contains({"query=\"list_tracks\"", "skipped=2", "duration_ms"}));
}

TEST_F(TrackRowTest, AQueryWhoseFirstStepFailsGivesNoRowsAndOneWarning) {
    insert_track("/m/a.mp3");
    log::Capture capture;
    // Applying fenwa_lower to an integer id makes the statement fail on its first step, before any
    // row is read.
    auto stmt = must(conn.prepare("SELECT " + std::string(db::TRACK_COLUMNS) +
                                  " FROM tracks WHERE fenwa_lower(id) = ''"));
    EXPECT_TRUE(db::collect_tracks(stmt, "broken").empty());
    // The failed step is reported like one skipped row, with error text mentioning Integer, and
    // the call still returns an empty list.
    EXPECT_EQ(capture.count({"skipped unparseable rows", "skipped=1", "Integer"}), 1u);
}

TEST(UnixTime, ClockBefore1970GivesZero) {
    using namespace std::chrono;
    // Times before the Unix epoch give 0, not a negative count. Part seconds are cut off, so
    // 1'700'000'000'999 ms gives 1'700'000'000.
    EXPECT_EQ(db::unix_seconds(util::WallTime(seconds(-5))), 0);
    EXPECT_EQ(db::unix_seconds(util::WallTime(milliseconds(-1))), 0);
    EXPECT_EQ(db::unix_seconds(util::WallTime(milliseconds(1'700'000'000'999))), 1'700'000'000);
    auto now = db::unix_now();
    // Only checks that unix_now reads the real clock, not an exact value.
    EXPECT_GT(now, 1'600'000'000);
}

using LookupTest = LibraryFixture;

TEST_F(LookupTest, TracksComeBackInRequestOrderWithRepeatsAndGaps) {
    for (int i = 1; i <= 5; ++i)
        insert_track("/m/" + std::to_string(i) + ".mp3");
    std::vector<db::TrackId> ids{5, 3, 5, 99};
    // Results follow the request: 5 appears twice, and 99, which has no row, is skipped without an
    // error.
    auto tracks = must(db::tracks_by_ids(conn, ids));
    std::vector<db::TrackId> got;
    for (auto& t : tracks)
        got.push_back(t.id);
    EXPECT_EQ(got, (std::vector<db::TrackId>{5, 3, 5}));
    // An empty id list gives an empty result, not an error.
    EXPECT_TRUE(must(db::tracks_by_ids(conn, std::vector<db::TrackId>{})).empty());
}

TEST_F(LookupTest, LongIdListsAreLookedUpInPiecesOf512) {
    // Inserts ids 1 to 2000 in one statement, with artist odd or even by parity and an empty album
    // key.
    must(conn.execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO tracks (id, path, path_key, file_size, mtime, artist, album_key, date_added) "
        "SELECT i, '/m/' || i, '/m/' || i, 1, 1, CASE WHEN i % 2 THEN 'odd' ELSE 'even' END, "
        "'', 1 FROM n"));
    std::vector<db::TrackId> ids(2000);
    std::iota(ids.rbegin(), ids.rend(), 1); // 2000 down to 1
    // 5000 has no row and makes 2001 ids: 3 × 512 = 1536, leaving 465 for the last piece.
    ids.push_back(5000);

    std::vector<int> pieces;
    // With SQLITE_TRACE_STMT the callback runs as each statement starts and records its number of
    // bound parameters, so pieces gets one entry per chunk query.
    sqlite3_trace_v2(
        conn.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* stmt, void*) {
            auto* out = static_cast<std::vector<int>*>(ctx);
            out->push_back(sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt)));
            return 0;
        },
        &pieces);
    auto tracks = must(db::tracks_by_ids(conn, ids));
    // Turned off before the other lookups so they add nothing to pieces.
    sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
    EXPECT_EQ(pieces, (std::vector<int>{512, 512, 512, 465}));
    ASSERT_EQ(tracks.size(), 2000u);
    // The reversed request order, 2000 down to 1, must survive the chunking.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        ASSERT_EQ(tracks[i].id, static_cast<db::TrackId>(2000 - i));

    // Returns a set of the ids that have a row, so 5000 is absent.
    auto existing = must(db::existing_track_ids(conn, ids));
    EXPECT_EQ(existing.size(), 2000u);
    EXPECT_FALSE(existing.contains(5000));

    auto artists = must(db::artists_by_ids(conn, ids));
    ASSERT_EQ(artists.size(), 2000u);
    for (auto& [id, artist] : artists)
        ASSERT_EQ(artist, id % 2 ? "odd" : "even");
}

TEST_F(LookupTest, ArtistLookupsTellNullFromEmptyAndSkipBadRows) {
    auto a = insert_track("/m/a.mp3", "t", "Someone");
    auto b = insert_track("/m/b.mp3", "t", "");
    auto c = insert_track("/m/c.mp3");
    must(conn.execute_batch("UPDATE tracks SET artist = NULL WHERE id = " + std::to_string(c)));
    // track_artist tells a NULL artist from an empty one, and an unknown id gives the same empty
    // optional as a NULL artist.
    EXPECT_EQ(must(db::track_artist(conn, a)), "Someone");
    EXPECT_EQ(must(db::track_artist(conn, b)), "");
    EXPECT_EQ(must(db::track_artist(conn, c)), std::nullopt);
    EXPECT_EQ(must(db::track_artist(conn, 77)), std::nullopt);

    drop_query_indexes();
    must(conn.execute_batch("UPDATE tracks SET artist = x'41' WHERE id = " + std::to_string(b)));
    // A blob artist, which the full-row reader turns into an empty string, is an error from
    // track_artist.
    EXPECT_FALSE(db::track_artist(conn, b).has_value());
    log::Capture capture;
    std::vector<db::TrackId> ids{a, b, c};
    // b is skipped with one warning, and pairs still come back for a and for c, whose artist is
    // NULL.
    auto pairs = must(db::artists_by_ids(conn, ids));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(capture.count({"skipped unparseable rows", "artists_by_ids", "skipped=1"}), 1u);
}

// A lookup whose query stops with an error part-way (a busy or interrupted database) must say
// so: a partial answer would pass for "these ids have no row".
TEST_F(LookupTest, AQueryThatFailsWhileRunningIsAnErrorForEveryIdLookup) {
    auto a = insert_track("/m/a.mp3", "t", "Someone");
    std::vector<db::TrackId> ids{a};
    // Pairs a lookup's name with a call that reports whether the lookup returned an error.
    struct Case {
        const char* name;
        std::function<bool(db::Connection&)> fails;
    };
    const Case cases[] = {
        {"track_by_id", [&](db::Connection& c) { return !db::track_by_id(c, a).has_value(); }},
        {"tracks_by_ids",
         [&](db::Connection& c) { return !db::tracks_by_ids(c, ids).has_value(); }},
        {"artists_by_ids",
         [&](db::Connection& c) { return !db::artists_by_ids(c, ids).has_value(); }},
        {"existing_track_ids",
         [&](db::Connection& c) { return !db::existing_track_ids(c, ids).has_value(); }},
        {"track_artist", [&](db::Connection& c) { return !db::track_artist(c, a).has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Interrupts every statement as soon as it runs.
        sqlite3_progress_handler(
            conn.handle(), 1, [](void*) { return 1; }, nullptr);
        // The handler is set only for this call and removed at once, so later cases and the
        // fixture's cleanup run normally.
        bool failed = c.fails(conn);
        sqlite3_progress_handler(conn.handle(), 0, nullptr, nullptr);
        // Each lookup must return an error, not an empty or partial result.
        EXPECT_TRUE(failed);
    }
}

} // namespace
} // namespace fenwa::test
