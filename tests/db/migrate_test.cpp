/*
 * Checks that db::open upgrades library files left at schema versions 0 to 3 to version 4 without
 * losing ids, counts, ratings or playlist positions, and that refused upgrades leave the file
 * unchanged. OldLibrary writes each old file in a fixed order: the edited version-1 script, the
 * version-2 columns, the sample rows, the caller's extra SQL, and last the user_version. The tests
 * then open the file through db::open and query the result. schema_dump turns a file into
 * comparable text, so a failed open can be shown to leave the schema as it was.
 */
#include "db/connection.hpp"
#include "db/lists.hpp"
#include "db/lookup.hpp"
#include "db/migrate.hpp"
#include "db/schema.hpp"
#include "fixture.hpp"
#include "util/thread.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace fenwa::test {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains `from`
    // (adding AUTOINCREMENT after the id definition) is not matched again and the loop ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Builds a library file as an older release left it: the schema of `version`, in WAL mode,
// holding a few tracks, a playlist with items and play history.
struct OldLibrary {
    using Edit = std::function<std::string(std::string)>;
    // By default the version-1 script runs unedited and no extra SQL is added.
    OldLibrary(
        int version_, Edit edit = [](std::string s) { return s; }, std::string extra = {})
        : version(version_), edit_v1(std::move(edit)), extra_sql(std::move(extra)) {}

    // The schema number to imitate. Version 0 leaves user_version unset, and a number above 4 (7
    // in the refusal cases) imitates a newer release.
    int version;
    // Rewrites the version-1 script before it runs (for damaged or unusual layouts).
    Edit edit_v1;
    // Runs after the sample rows are inserted and before user_version is set, so it can change
    // those rows or add tables, triggers and indexes.
    std::string extra_sql;

    void build(const std::filesystem::path& file) const {
        auto conn = must(db::Connection::open_file(file));
        must(db::register_lower_function(conn)); // for extra SQL that lower-cases
        must(db::set_text_pragma(conn, "journal_mode", "WAL"));
        // The edit sees the plain version-1 text, before the version-3 rewrite below, so its
        // patterns must match the unmodified script.
        std::string v1 = edit_v1(std::string(db::schema::V1_SCRIPT));
        // Every occurrence is rewritten, so all three tables with a plain id column get
        // AUTOINCREMENT. The main test expects exactly three such definitions after migration.
        if (version >= 3)
            v1 = replace_all(v1, "id INTEGER PRIMARY KEY", "id INTEGER PRIMARY KEY AUTOINCREMENT");
        must(conn.execute_batch(v1));
        // These are the columns that version 2 added to tracks. Older files lack them, so the
        // migration has to add them.
        if (version >= 2) {
            must(conn.execute_batch(
                "ALTER TABLE tracks ADD COLUMN rating INTEGER NOT NULL DEFAULT 0;"
                "ALTER TABLE tracks ADD COLUMN lyrics TEXT;"
                "ALTER TABLE tracks ADD COLUMN bitrate INTEGER;"
                "ALTER TABLE tracks ADD COLUMN sample_rate INTEGER;"
                "ALTER TABLE tracks ADD COLUMN channels INTEGER;"
                "CREATE INDEX IF NOT EXISTS idx_tracks_rating ON tracks(rating);"));
        }
        // Ids 3, 8, 4 and 6 are not consecutive so the tests can tell kept ids from renumbered
        // ones. Track 8 appears twice in playlist 6, at positions 0 and 2. The literal is split
        // after \x1f because a hex escape takes every following hex digit, and the "a" of
        // "aftermath" would be read as part of it.
        must(conn.execute_batch(
            "INSERT INTO tracks (id, path, path_key, file_size, mtime, title, artist, album, "
            "album_key, date_added, play_count, favorite) VALUES "
            "(3, '/m/a.mp3', '/m/a.mp3', 10, 1, 'Yellow Submarine', 'Beatles', 'Revolver', "
            "'beatles\x1frevolver', 100, 5, 1),"
            "(8, '/m/b.mp3', '/m/b.mp3', 20, 2, 'Paint It Black', 'Stones', 'Aftermath', "
            "'stones\x1f"
            "aftermath', 200, 0, 0);"
            "INSERT INTO folders (id, path, added_at) VALUES (4, '/m', 50);"
            "INSERT INTO playlists (id, name, created_at, updated_at) VALUES (6, 'Mix', 1, 2);"
            "INSERT INTO playlist_tracks VALUES (6, 8, 0), (6, 3, 1), (6, 8, 2);"));
        // Only files with the rating column get a non-default rating, which is why older versions
        // expect 0 for track 3.
        if (version >= 2)
            must(conn.execute_batch("UPDATE tracks SET rating = 4 WHERE id = 3"));
        must(conn.execute_batch(extra_sql));
        if (version > 0)
            must(db::set_user_version_pragma(conn, version));
    }
};

// Gives one line per schema object (type, name, SQL), sorted by name, then the user_version and
// the track count. COALESCE covers objects whose SQL is NULL.
std::string schema_dump(const std::filesystem::path& file) {
    auto conn = must(db::Connection::open_file(file));
    auto stmt = must(conn.prepare("SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM "
                                  "sqlite_schema ORDER BY name"));
    std::string out;
    while (must(stmt.step()))
        out += std::string(stmt.row().text(0)) + "\n";
    out += "version " + std::to_string(must(conn.query_i64("PRAGMA user_version")));
    out += " tracks " + std::to_string(must(conn.query_i64("SELECT COUNT(*) FROM tracks")));
    return out;
}

// The parameter is the schema version the old file is built at.
class MigrateFromVersion : public ::testing::TestWithParam<int> {};

TEST_P(MigrateFromVersion, KeepsEveryRowIdCountRatingAndPosition) {
    TempDir dir;
    auto file = dir / "library.db";
    OldLibrary{GetParam()}.build(file);

    auto conn = must(db::open(file));
    EXPECT_EQ(must(conn.query_i64("PRAGMA user_version")), 4);
    EXPECT_EQ(must(conn.query_i64("PRAGMA foreign_keys")), 1);

    // The checks below take the first result to be track 3, in the order of the ids asked for.
    auto tracks = must(db::tracks_by_ids(conn, std::vector<db::TrackId>{3, 8}));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].title, "Yellow Submarine");
    EXPECT_EQ(tracks[0].play_count, 5u);
    EXPECT_TRUE(tracks[0].favorite);
    EXPECT_EQ(tracks[0].rating, GetParam() >= 2 ? 4 : 0);
    EXPECT_EQ(tracks[1].date_added, 200);
    EXPECT_EQ(must(conn.query_i64("SELECT id FROM folders WHERE path = '/m'")), 4);
    // The comparison yields 1 only if the items keep their track ids, their positions and the
    // duplicate of track 8.
    EXPECT_EQ(must(conn.query_i64("SELECT group_concat(track_id || '@' || position, ',') = "
                                  "'8@0,3@1,8@2' FROM (SELECT * FROM playlist_tracks WHERE "
                                  "playlist_id = 6 ORDER BY position)")),
              1);

    // The nine of the schema came through the rebuild; the query indexes and the one of the
    // duplicate keys were added after it.
    EXPECT_EQ(must(conn.query_i64("SELECT COUNT(*) FROM sqlite_schema WHERE tbl_name = 'tracks' "
                                  "AND type = 'index' AND sql IS NOT NULL")),
              9 + static_cast<std::int64_t>(std::size(db::schema::QUERY_INDEXES)) + 1);
    // Each query index must exist exactly once on tracks, neither missing nor duplicated by the
    // rebuild.
    for (const auto& index : db::schema::QUERY_INDEXES) {
        auto stmt = must(conn.prepare("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' "
                                      "AND tbl_name = 'tracks' AND name = ?1"));
        must(stmt.bind_text(1, index.name));
        ASSERT_TRUE(must(stmt.step()));
        EXPECT_EQ(stmt.row().int64(0), 1) << index.name;
    }
    // Leaves out the album_list and duplicate_keys trigger families; exactly three other triggers
    // on tracks must remain.
    EXPECT_EQ(must(conn.query_i64("SELECT COUNT(*) FROM sqlite_schema WHERE tbl_name = 'tracks' "
                                  "AND type = 'trigger' AND name NOT LIKE 'album_list%' "
                                  "AND name NOT LIKE 'duplicate_keys%'")),
              3);
    EXPECT_EQ(must(conn.query_i64("SELECT COUNT(*) FROM sqlite_schema WHERE sql LIKE "
                                  "'%id INTEGER PRIMARY KEY AUTOINCREMENT%'")),
              3);
    // The full-text rows must carry the same rowids as the tracks, so a match on a title or artist
    // leads back to ids 3 and 8.
    EXPECT_EQ(
        must(conn.query_i64("SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH 'submarine'")), 3);
    EXPECT_EQ(must(conn.query_i64("SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH 'stones'")),
              8);

    // AUTOINCREMENT: the id of a deleted last row is never handed out again.
    must(conn.execute_batch("DELETE FROM tracks WHERE id = 8;"
                            "INSERT INTO tracks (path, path_key, file_size, mtime, album_key, "
                            "date_added) VALUES ('/m/c.mp3', '/m/c.mp3', 1, 1, '', 1);"));
    // With AUTOINCREMENT the next id follows the highest id ever used (8), giving 9. A plain rowid
    // table would reuse the current maximum plus one, here 4.
    EXPECT_EQ(conn.last_insert_rowid(), 9);
    // Deleting track 8 also removed its two playlist items, leaving only the item for track 3.
    EXPECT_EQ(must(conn.query_i64("SELECT COUNT(*) FROM playlist_tracks")), 1);
}

INSTANTIATE_TEST_SUITE_P(OldVersions, MigrateFromVersion, ::testing::Values(0, 1, 2, 3));

TEST(Migrate, AVersionZeroFileWithOldTablesKeepsThemAndAddsOnlyWhatIsMissing) {
    TempDir dir;
    auto file = dir / "library.db";
    // Old tables without a version, `folders` already with AUTOINCREMENT, `rating` present.
    OldLibrary old{0};
    // The edit makes folders already carry AUTOINCREMENT in a file that has no version yet.
    old.edit_v1 = [](std::string s) {
        return replace_all(s, "folders (\n    id INTEGER PRIMARY KEY,",
                           "folders (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,");
    };
    // Gives the file a rating column before migration and non-default values the migration must
    // keep.
    old.extra_sql = "ALTER TABLE tracks ADD COLUMN rating INTEGER NOT NULL DEFAULT 0;"
                    "UPDATE tracks SET rating = 2;";
    old.build(file);
    auto folders_before = schema_dump(file);

    auto conn = must(db::open(file));
    // The column count shows that rating was not added a second time next to the other version-2
    // columns.
    EXPECT_EQ(must(conn.query_i64("SELECT COUNT(*) FROM pragma_table_info('tracks')")), 28);
    // A minimum of 2 shows the existing ratings survived rather than being reset to the default 0.
    EXPECT_EQ(must(conn.query_i64("SELECT MIN(rating) FROM tracks")), 2);
    auto stmt = must(conn.prepare("SELECT sql FROM sqlite_schema WHERE name = 'folders'"));
    ASSERT_TRUE(must(stmt.step()));
    // Not rebuilt: the original definition text is still there, unquoted.
    EXPECT_EQ(stmt.row().text(0).substr(0, 22), "CREATE TABLE folders (");
}

// One refused upgrade: a label for the trace, the old file to build, and the exact message
// db::open must return.
struct Refusal {
    const char* name;
    OldLibrary old;
    std::string message;
};

TEST(Migrate, FailuresRollBackAndLeaveTheFileAsItWas) {
    const Refusal cases[] = {
        {"newer schema",
         {7},
         "This library uses schema 7, newer than this app supports (4). Open it with the newer "
         "app."},
        {"lower-case id column",
         {2,
          [](std::string s) {
              // Swaps the id definition for a lower-case spelling, which the migration must
              // refuse.
              return replace_all(s, "tracks (\n    id INTEGER PRIMARY KEY,",
                                 "tracks (\n    id integer primary key,");
          }},
         "Unsupported tracks ID definition; migration was rolled back."},
        {"dangling playlist item",
         {2, [](std::string s) { return s; }, "INSERT INTO playlist_tracks VALUES (6, 404, 3);"},
         "The library has broken playlist references. Migration was rolled back."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir / "library.db";
        c.old.build(file);
        // A byte snapshot for the newer-schema case and a schema dump for every case, both taken
        // before any open.
        auto bytes = read_file(file);
        auto schema = schema_dump(file);
        // A second open must fail the same way, so the first left nothing half-migrated behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto result = db::open(file);
            ASSERT_FALSE(result.has_value());
            // The failure must be a Message error, and the user-facing text must be that same
            // sentence.
            auto* message = result.error().get_if<AppError::Message>();
            ASSERT_NE(message, nullptr) << display(result.error());
            EXPECT_EQ(message->text, c.message);
            EXPECT_EQ(error::user_message(result.error()), c.message);
        }
        EXPECT_EQ(schema_dump(file), schema);
        // Only the newer-schema case is compared byte for byte; the rolled-back cases are held to
        // an unchanged schema dump.
        if (c.old.version == 7) {
            EXPECT_EQ(read_file(file), bytes);
        }
    }
}

// The trigger name contains an escaped double quote, so recreating it after the tracks rebuild
// must quote the stored name again. The delete then has to fire it on the new table.
TEST(Migrate, ATriggerWhoseNameHoldsAQuoteIsRecreated) {
    TempDir dir;
    auto file = dir / "library.db";
    OldLibrary old{2};
    old.extra_sql = "CREATE TABLE log (n INTEGER);"
                    "CREATE TRIGGER \"odd\"\"name\" AFTER DELETE ON tracks BEGIN "
                    "INSERT INTO log VALUES (old.id); END;";
    old.build(file);
    auto conn = must(db::open(file));
    must(conn.execute_batch("DELETE FROM tracks WHERE id = 3"));
    EXPECT_EQ(must(conn.query_i64("SELECT n FROM log")), 3);
    EXPECT_EQ(must(conn.query_i64("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'odd\"name'")),
              1);
}

// A file at an older version that already carries the query indexes (set back by hand, say):
// the id rebuild drops them with the old table and replays them on the new one, and the open
// after the migration finds them there.
TEST(Migrate, QueryIndexesPresentBeforeTheRebuildComeBackOnce) {
    TempDir dir;
    auto file = dir / "library.db";
    OldLibrary old{2};
    // Adds every query index to the old file, so the rebuild meets indexes that already exist on
    // the table it drops.
    for (const auto& index : db::schema::QUERY_INDEXES)
        old.extra_sql += std::string(index.sql) + ";";
    old.build(file);

    auto conn = must(db::open(file));
    EXPECT_EQ(must(conn.query_i64("PRAGMA user_version")), 4);
    for (const auto& index : db::schema::QUERY_INDEXES) {
        auto stmt = must(conn.prepare("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' "
                                      "AND tbl_name = 'tracks' AND name = ?1"));
        must(stmt.bind_text(1, index.name));
        ASSERT_TRUE(must(stmt.step()));
        EXPECT_EQ(stmt.row().int64(0), 1) << index.name;
    }
    {
        // An integrity check after the drop-and-replay shows the table and its indexes agree.
        auto check = must(conn.prepare("PRAGMA integrity_check"));
        ASSERT_TRUE(must(check.step()));
        EXPECT_EQ(check.row().text(0), "ok");
    }
    // Reading a title-sorted page shows the rebuilt table and its replayed indexes still serve the
    // listing query.
    auto page = must(db::list_tracks_page(conn, SortColumn::Title, true, false, 10, 0));
    ASSERT_EQ(page.tracks.size(), 2u);
    EXPECT_EQ(page.tracks[0].title, "Yellow Submarine");
    EXPECT_EQ(page.tracks[1].title, "Paint It Black");
}

// Four threads open the same new file at once; each open must succeed, and the file must end at
// version 4.
TEST(Migrate, ConnectionsOpenedAtOnceOnANewFileAllSucceed) {
    TempDir dir;
    auto file = dir / "library.db";
    constexpr int N = 4;
    // Each thread writes only its own slot, and the main thread reads the slots only after every
    // join.
    std::vector<std::optional<AppError>> errors(N);
    std::vector<std::thread> threads;
    for (int i = 0; i < N; ++i)
        threads.push_back(util::spawn_thread("open-" + std::to_string(i), [&, i] {
            auto conn = db::open(file);
            if (!conn)
                errors[i] = conn.error();
        }));
    for (auto& t : threads)
        t.join();
    for (auto& e : errors)
        EXPECT_FALSE(e.has_value()) << error::debug_app_error(*e);
    auto conn = must(db::open(file));
    EXPECT_EQ(must(conn.query_i64("PRAGMA user_version")), 4);
}

// Only the first plain id definition gains AUTOINCREMENT, and text with no such definition comes
// back unchanged.
TEST(WithAutoincrement, RewritesOnlyTheFirstPlainIdColumn) {
    EXPECT_EQ(db::with_autoincrement("id INTEGER PRIMARY KEY, x id INTEGER PRIMARY KEY"),
              "id INTEGER PRIMARY KEY AUTOINCREMENT, x id INTEGER PRIMARY KEY");
    EXPECT_EQ(db::with_autoincrement("nothing here"), "nothing here");
}

} // namespace
} // namespace fenwa::test
