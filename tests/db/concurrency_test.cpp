/*
 * Tests database writes under SQLite's write lock. The first test has a second connection hold
 * BEGIN IMMEDIATE while every write function runs with a 50 ms busy timeout; each one must fail
 * with SQLITE_BUSY, leave no transaction open and change nothing a snapshot of the tables can see.
 * The same writes must then succeed once the lock is released. The second test gives two threads
 * their own connections writing at the same time, and checks from the resulting row counts that
 * none of their writes was lost.
 */
#include "db/db.hpp"
#include "fixture.hpp"
#include "search/album_key.hpp"
#include "util/thread.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace fenwa::test {
namespace {

// Builds a minimal scanned track whose path key is the path itself.
db::ScannedTrack scanned(const std::string& path) {
    db::ScannedTrack t;
    t.path = path;
    t.path_key = path;
    t.file_size = 10;
    t.title = "Scanned";
    t.album_key = search::album_key("", "", "");
    return t;
}

// A library with two tracks in a playlist, a folder, a missing track and a saved edit, and a
// second connection to the same file.
struct WriteLockTest : LibraryFixture {
    // A second connection to the fixture's file, used to hold the write lock.
    db::Connection other = must(db::open(file));
    db::PlaylistId playlist = 0;

    void SetUp() override {
        // On the fresh tables these tracks get ids 1, 2 and 3, which the playlist and edits below
        // refer to.
        insert_track("/m/a.mp3", "A");
        insert_track("/m/b.mp3", "B");
        insert_track("/m/gone.mp3", "Gone");
        // The missing track with a play count gives the missing-track deletion and the history
        // reset something to change.
        must(conn.execute_batch("UPDATE tracks SET missing = 1, play_count = 2 WHERE path = "
                                "'/m/gone.mp3'"));
        playlist =
            must(db::create_playlist_with_tracks(conn, "Mix", std::vector<db::TrackId>{1, 2}));
        // The folder is the first one, so it gets id 1, the id that the remove folder write names.
        must(db::add_folder(conn, "/m"));
        MetadataPatch edit;
        edit.genre = "Jazz";
        must(db::save_metadata_override(conn, std::vector<db::TrackId>{1}, edit));
    }

    // Everything a write could change, as text.
    std::string snapshot() {
        std::string out;
        // quote() keeps a NULL title or genre apart from the text 'NULL' in the snapshot.
        for (const char* sql :
             {"SELECT group_concat(id || quote(title) || quote(genre) || rating || favorite || "
              "play_count || missing || file_size, '|') FROM tracks",
              "SELECT group_concat(playlist_id || ':' || track_id || '@' || position, '|') FROM "
              "playlist_tracks",
              "SELECT group_concat(id || name || updated_at, '|') FROM playlists",
              "SELECT group_concat(path, '|') FROM folders",
              "SELECT group_concat(track_id || patch, '|') FROM metadata_overrides"}) {
            auto stmt = must(conn.prepare(sql));
            must(stmt.step());
            out += std::string(stmt.row().text(0)) + "\n";
        }
        return out;
    }
};

// The error of a write, nothing when it succeeded.
using Write = std::function<std::optional<AppError>(db::Connection&)>;

// Adapts any write whose result converts to bool and has error(), returning nothing on success and
// the error on failure.
template <class F> Write write(F f) {
    return [f](db::Connection& c) -> std::optional<AppError> {
        auto r = f(c);
        if (r)
            return std::nullopt;
        return r.error();
    };
}

TEST_F(WriteLockTest, EveryWriteWaitsForTheLockThenFailsAndChangesNothing) {
    const std::pair<const char*, Write> writes[] = {
        {"upsert", write([](auto& c) { return db::upsert_track(c, scanned("/m/new.mp3")); })},
        {"rescan", write([](auto& c) { return db::upsert_track(c, scanned("/m/a.mp3")); })},
        {"mark missing", write([](auto& c) {
             return db::mark_missing(c, std::vector<std::string>{"/m"}, {},
                                     std::vector<std::string>{"/m/a.mp3", "/m/b.mp3"}, true);
         })},
        {"delete missing", write([](auto& c) { return db::delete_missing_tracks(c); })},
        {"add folder", write([](auto& c) { return db::add_folder(c, "/n"); })},
        {"remove folder", write([](auto& c) { return db::remove_folder(c, 1); })},
        {"rating", write([](auto& c) { return db::set_rating(c, 1, 3); })},
        {"favourite", write([](auto& c) { return db::set_favorite(c, 1, true); })},
        {"play", write([](auto& c) { return db::record_play(c, 1); })},
        {"reset history", write([](auto& c) { return db::reset_play_history(c); })},
        {"delete track", write([](auto& c) { return db::delete_track(c, 1); })},
        {"save details", write([](auto& c) {
             MetadataPatch edit;
             edit.title = "Edited";
             return db::save_metadata_override(c, std::vector<db::TrackId>{1, 2}, edit);
         })},
        {"create playlist", write([](auto& c) { return db::create_playlist(c, "New"); })},
        {"create with songs", write([](auto& c) {
             return db::create_playlist_with_tracks(c, "New", std::vector<db::TrackId>{2, 1});
         })},
        {"rename playlist",
         write([this](auto& c) { return db::rename_playlist(c, playlist, "R"); })},
        {"delete playlist", write([this](auto& c) { return db::delete_playlist(c, playlist); })},
        {"append", write([this](auto& c) { return db::append_playlist_track(c, playlist, 2); })},
        {"replace", write([this](auto& c) {
             return db::set_playlist_tracks(c, playlist, std::vector<db::TrackId>{2, 1});
         })},
        {"add", write([this](auto& c) {
             return db::add_playlist_tracks(c, playlist, std::vector<db::TrackId>{2});
         })},
        {"move", write([this](auto& c) { return db::move_playlist_item(c, playlist, 0, 1); })},
        {"remove item",
         write([this](auto& c) { return db::remove_playlist_item(c, playlist, 0); })},
    };
    // Each write waits 50 ms for the lock before giving up.
    must(conn.set_busy_timeout(std::chrono::milliseconds(50)));
    auto before = snapshot();
    // BEGIN IMMEDIATE takes the write lock at once, so every write on conn finds it held.
    must(other.execute_batch("BEGIN IMMEDIATE"));
    for (const auto& [name, run] : writes) {
        SCOPED_TRACE(name);
        auto error = run(conn);
        ASSERT_TRUE(error.has_value());
        auto* db = error->get_if<AppError::Database>();
        ASSERT_NE(db, nullptr);
        // Masking with 0xff reduces an extended result code to its primary code, so every BUSY
        // variant matches.
        EXPECT_EQ(db->error.code & 0xff, SQLITE_BUSY) << db->error.message;
        // A failed write must not leave a transaction open on the connection.
        EXPECT_TRUE(conn.is_autocommit());
    }
    must(other.execute_batch("ROLLBACK"));
    EXPECT_EQ(snapshot(), before);
    // With the lock free again the same writes go through.
    for (const auto& [name, run] : writes) {
        // Skipping the two deletions keeps track 1 and the playlist that later writes in the list
        // still name.
        if (std::string_view(name) == "delete playlist" || std::string_view(name) == "delete track")
            continue;
        auto error = run(conn);
        // The message is built only if the check fails, so *error is read only when an error
        // exists.
        EXPECT_FALSE(error.has_value()) << name << ": " << display(*error);
    }
}

TEST_F(WriteLockTest, TwoConnectionsOnTwoThreadsWritingAtOnceBothSucceed) {
    constexpr int N = 60;
    std::vector<std::string> failures;
    std::mutex mutex;
    auto fail = [&](std::string what) {
        std::lock_guard lock(mutex);
        failures.push_back(std::move(what));
    };
    // Both fixture connections are closed; each thread opens its own.
    conn = db::Connection();
    other = db::Connection();
    auto scanner = util::spawn_thread("test-scan", [&] {
        auto c = db::open(file);
        if (!c)
            return fail("open");
        for (int i = 0; i < N; ++i)
            if (!db::upsert_track(*c, scanned("/m/new" + std::to_string(i) + ".mp3")))
                fail("upsert " + std::to_string(i));
        if (!db::mark_missing(*c, std::vector<std::string>{"/m"}, {},
                              std::vector<std::string>{"/m/a.mp3", "/m/b.mp3"}, false))
            fail("mark");
    });
    auto ui = util::spawn_thread("test-ui", [&] {
        auto c = db::open(file);
        if (!c)
            return fail("open");
        for (int i = 0; i < N; ++i) {
            if (!db::record_play(*c, 1))
                fail("play");
            if (!db::append_playlist_track(*c, playlist, 2))
                fail("append");
            MetadataPatch edit;
            edit.title = "Edit " + std::to_string(i);
            if (!db::save_metadata_override(*c, std::vector<db::TrackId>{2}, edit))
                fail("save");
        }
    });
    scanner.join();
    ui.join();
    // failures.front() is read only when the list is not empty, because the message is built only
    // if the check fails.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // The fixture connection is reopened so that count() can query the results.
    conn = must(db::open(file));
    EXPECT_EQ(count("SELECT play_count FROM tracks WHERE id = 1"), N);
    // The playlist starts with two items, and each of the N rounds appends one more.
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_tracks"), 2 + N);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE path LIKE '/m/new%'"), N);
    // The last of the title edits, 'Edit 59', is the one that remains.
    EXPECT_EQ(count("SELECT title = 'Edit " + std::to_string(N - 1) + "' FROM tracks WHERE id = 2"),
              1);
}

} // namespace
} // namespace fenwa::test
