#include "db/library_rows.hpp"
#include "db/search_queries.hpp"
#include "db/search_split.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace fenwa::test {
namespace {

// Enough songs that every part of a split holds matches, with equal scores and equal titles
// (only the id can order them), missing songs, and a row that can't be read.
struct SplitLibrary : SongLibrary {
    std::vector<db::Connection> connections;

    void SetUp() override {
        std::vector<Song> songs;
        for (int i = 0; i < 60; ++i) {
            Song s;
            s.title = (i % 3 == 0) ? "Echo" : "Echo " + std::string(1, char('a' + i % 26));
            s.artist = (i % 4 == 0) ? "Echo Park" : "Band " + std::to_string(i % 7);
            s.album = (i % 5 == 0) ? "Signs" : "Album " + std::to_string(i % 9);
            s.genre = (i % 2 == 0) ? "Rock" : "Soul";
            s.missing = i % 11 == 5;
            songs.push_back(s);
        }
        add(songs);
    }

    std::span<db::Connection> open_connections(std::size_t n) {
        connections.clear();
        for (std::size_t i = 0; i < n; ++i)
            connections.push_back(must(db::open(file)));
        return connections;
    }
};

// The split search gives the rows of the single search, in its order, for every number of
// parts, limit and kind of text (filters and texts without words go the single way).
TEST_F(SplitLibrary, GivesTheRowsOfTheSingleSearchInItsOrder) {
    const char* texts[] = {"echo",  "e",         "echo a", "rock", "signs echo", "band 3",
                           "s",     "zzz",       "",       "!!!",  "artist:echo echo",
                           "year:1999 echo"};
    for (std::size_t parts : {1u, 2u, 3u, 4u}) {
        auto split = open_connections(parts);
        for (const char* text : texts) {
            for (std::uint32_t limit : {0u, 1u, 5u, 17u, 100u}) {
                auto got = db::search_tracks_split(split, text, limit);
                auto want = db::search_tracks(conn, text, limit);
                ASSERT_EQ(got.has_value(), want.has_value()) << text;
                if (want) {
                    EXPECT_EQ(ids_of(*got), ids_of(*want))
                        << text << " limit " << limit << " parts " << parts;
                }
            }
        }
    }
}

// Entries of the index whose song row is gone, in one part only, must not hide that part's
// real matches.
TEST_F(SplitLibrary, IndexEntriesWithoutARowInOnePartHideNothing) {
    for (int id : {20, 21, 22})
        exec("DELETE FROM tracks WHERE id = " + std::to_string(id));
    for (int id : {20, 21, 22})
        exec("INSERT INTO tracks_fts(rowid, title, artist, album, album_artist, genre) VALUES (" +
             std::to_string(id) + ", 'echo echo echo', 'echo', 'echo', 'echo', 'echo')");
    auto split = open_connections(4);
    for (std::uint32_t limit : {1u, 3u, 10u, 100u})
        EXPECT_EQ(ids_of(must(db::search_tracks_split(split, "echo", limit))),
                  ids_of(must(db::search_tracks(conn, "echo", limit))))
            << "limit " << limit;
}

// A part that fails (here: a row it can't read) makes the whole search run again the single
// way, fallback included; a part stopped by a newer search stops the whole search instead.
TEST_F(SplitLibrary, AFailedPartFallsBackAndAStoppedPartStops) {
    exec("UPDATE tracks SET duration_ms = 'long' WHERE id = 51");
    auto split = open_connections(4);
    {
        log::Capture capture;
        auto got = must(db::search_tracks_split(split, "echo", 100));
        EXPECT_EQ(ids_of(got), ids_of(must(db::search_tracks(conn, "echo", 100))));
        EXPECT_TRUE(capture.contains({"falling back to LIKE"}));
    }
    sqlite3_progress_handler(split[2].handle(), 1, [](void*) { return 1; }, nullptr);
    log::Capture capture;
    auto stopped = db::search_tracks_split(split, "echo", 100);
    ASSERT_FALSE(stopped.has_value());
    auto* db = stopped.error().get_if<AppError::Database>();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->error.code & 0xff, SQLITE_INTERRUPT);
    EXPECT_FALSE(capture.contains({"falling back"}));
    sqlite3_progress_handler(split[2].handle(), 0, nullptr, nullptr);
}

} // namespace
} // namespace fenwa::test
