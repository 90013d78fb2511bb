#include "db/connection.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <string>
#include <unistd.h>
#include <vector>

namespace fenwa::test {
namespace {

using ConnectionTest = LibraryFixture;

// Runs a one-row query and returns its first column as text; it uses EXPECT because ASSERT cannot
// be used in a function that returns a value.
std::string pragma_text(db::Connection& conn, const std::string& sql) {
    auto stmt = must(conn.prepare(sql));
    EXPECT_TRUE(must(stmt.step()));
    return std::string(stmt.row().text(0));
}

TEST_F(ConnectionTest, NewFileGetsTheWholeSchemaAndTheConnectionSettings) {
    EXPECT_EQ(count("PRAGMA user_version"), 4);
    EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
    // temp_store 2 is MEMORY and synchronous 1 is NORMAL.
    EXPECT_EQ(count("PRAGMA temp_store"), 2);
    EXPECT_EQ(count("PRAGMA synchronous"), 1);
    EXPECT_EQ(pragma_text(conn, "PRAGMA journal_mode"), "wal");

    // The tables, the full-text table, the indexes and the three triggers on tracks must each
    // exist exactly once.
    for (const char* name :
         {"folders", "tracks", "playlists", "playlist_tracks", "metadata_overrides", "tracks_fts",
          "idx_tracks_album_key", "idx_tracks_artist", "idx_tracks_title", "idx_tracks_favorite",
          "idx_tracks_last_played", "idx_tracks_play_count", "idx_tracks_date_added",
          "idx_tracks_missing", "idx_tracks_rating", "idx_pt_track", "tracks_ai", "tracks_ad",
          "tracks_au"}) {
        auto stmt = must(conn.prepare("SELECT COUNT(*) FROM sqlite_schema WHERE name = ?1"));
        must(stmt.bind_text(1, name));
        ASSERT_TRUE(must(stmt.step()));
        EXPECT_EQ(stmt.row().int64(0), 1) << name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('tracks')"), 28);
    for (const char* table : {"folders", "tracks", "playlists"}) {
        auto stmt = must(conn.prepare("SELECT sql FROM sqlite_schema WHERE name = ?1"));
        must(stmt.bind_text(1, table));
        ASSERT_TRUE(must(stmt.step()));
        // AUTOINCREMENT keeps SQLite from ever reusing the id of a deleted row.
        EXPECT_NE(stmt.row().text(0).find("id INTEGER PRIMARY KEY AUTOINCREMENT"),
                  std::string_view::npos)
            << table;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
}

// Every statement that connections opened while it lives run, as SQLite traces them.
class StatementTrace {
public:
    // Registering attach as an auto extension makes every connection opened afterwards trace its
    // statements into the one trace in active_.
    StatementTrace() {
        active_ = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementTrace::attach));
    }
    ~StatementTrace() {
        // Connections that are still open keep their trace callback, but with active_ null, record
        // stores nothing.
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementTrace::attach));
        active_ = nullptr;
    }
    const std::vector<std::string>& statements() const { return statements_; }

private:
    static int attach(sqlite3* db, const char**, const sqlite3_api_routines*) {
        // Traces each statement as it starts running.
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementTrace::record, nullptr);
        return SQLITE_OK;
    }
    static int record(unsigned, void*, void* stmt, void*) {
        if (active_)
            if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
                active_->statements_.emplace_back(sql);
        return 0;
    }
    static inline StatementTrace* active_ = nullptr;
    std::vector<std::string> statements_;
};

TEST_F(ConnectionTest, ReopeningAFileAtTheCurrentVersionWritesNothing) {
    // The fixture's connection is closed so that the reopen below is the only one.
    conn = db::Connection();
    auto before = std::filesystem::last_write_time(file);
    auto size = std::filesystem::file_size(file);
    StatementTrace trace;
    auto again = must(db::open(file));
    // Schema statements change nothing that SQLite counts and WAL keeps the main file as it
    // was, so only the statements themselves show that the schema ran again.
    for (const std::string& sql : trace.statements()) {
        // The text is upper-cased so that keywords match whatever case the schema code uses.
        std::string upper = sql;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // "USER_VERSION =" catches setting the version but not reading it.
        for (const char* word : {"CREATE", "DROP", "ALTER", "INSERT", "UPDATE", "DELETE",
                                 "BEGIN", "USER_VERSION ="})
            EXPECT_EQ(upper.find(word), std::string::npos) << sql;
    }
    // A nonempty list shows that the trace saw this connection at all.
    EXPECT_FALSE(trace.statements().empty());
    EXPECT_EQ(must(again.query_i64("PRAGMA user_version")), 4);
    EXPECT_EQ(sqlite3_total_changes64(again.handle()), 0);
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
}

TEST(OpenPath, PathsThatAreNotUnicodeTextAreRefusedBeforeAnyFileIsMade) {
    TempDir dir;
    // One name holds the byte 0xff, which is not UTF-8, and the other holds an embedded NUL, which
    // is why its length of 7 is given.
    for (std::string name : {std::string("bad\xff.db"), std::string("nul\0.db", 7)}) {
        auto path = dir.path() / name;
        auto result = db::open(path);
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_TRUE(result.error().is<AppError::Database>());
    }
    // The refusal comes before any file is created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(OpenPath, AFileNameThatLooksLikeAUriStaysAPath) {
    TempDir dir;
    auto cwd = std::filesystem::current_path();
    // The working directory is switched so that the relative name is created in the temp folder,
    // and it is restored before the assertion so that a failure cannot leave it changed.
    std::filesystem::current_path(dir.path());
    {
        auto conn = db::open("file:lib.db?mode=memory");
        std::filesystem::current_path(cwd);
        ASSERT_TRUE(conn.has_value()) << display(conn.error());
    }
    // A file with the literal name exists, so the query part did not make it an in-memory
    // database.
    EXPECT_TRUE(std::filesystem::exists(dir / "file:lib.db?mode=memory"));
}

TEST(OpenPath, AFolderThatCantHoldTheFileFailsAsADatabaseError) {
    TempDir dir;
    auto result = db::open(dir / "no-such-folder" / "library.db");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<AppError::Database>());
}

struct LowerCase {
    const char* sql;
    // No value means the query must return NULL.
    std::optional<std::string> expected; // none: NULL
};

TEST_F(ConnectionTest, FenwaLowerFoldsLikeTheUnicodeLowerCaseMapping) {
    const LowerCase cases[] = {
        {"SELECT fenwa_lower(NULL)", std::nullopt},
        {"SELECT fenwa_lower('ÄBC')", "äbc"},
        {"SELECT fenwa_lower('ΣΑΣ')", "σας"},
        {"SELECT fenwa_lower('ΣΑΣ ΟΔΟΣ')", "σας οδος"},
        {"SELECT fenwa_lower('Hello World 42')", "hello world 42"},
        {"SELECT fenwa_lower('İ')", "i\xcc\x87"},
        {"SELECT fenwa_lower('')", ""},
    };
    for (const auto& c : cases) {
        auto stmt = must(conn.prepare(c.sql));
        ASSERT_TRUE(must(stmt.step())) << c.sql;
        if (!c.expected)
            EXPECT_TRUE(stmt.row().is_null(0)) << c.sql;
        else
            EXPECT_EQ(stmt.row().text(0), *c.expected) << c.sql;
    }
}

TEST_F(ConnectionTest, FenwaLowerRefusesValuesThatAreNotText) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT fenwa_lower(12)", "Invalid function parameter type Integer at index 0"},
        {"SELECT fenwa_lower(1.5)", "Invalid function parameter type Real at index 0"},
        {"SELECT fenwa_lower(x'41')", "Invalid function parameter type Blob at index 0"},
        {"SELECT fenwa_lower(CAST(x'41ff42' AS TEXT))", "UTF-8"},
    };
    for (auto [sql, message] : cases) {
        auto stmt = must(conn.prepare(sql));
        auto stepped = stmt.step();
        ASSERT_FALSE(stepped.has_value()) << sql;
        auto* db = stepped.error().get_if<AppError::Database>();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(db->error.code, SQLITE_CONSTRAINT_FUNCTION) << sql;
        EXPECT_NE(db->error.message.find(message), std::string::npos) << db->error.message;
    }
}

TEST_F(ConnectionTest, TheFullTextIndexFollowsOnlyChangesOfItsTexts) {
    auto id = insert_track("/m/a.mp3", "Yellow Submarine", "Beatles");
    auto matches = [&](const char* word) {
        auto stmt = must(conn.prepare("SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH ?1"));
        must(stmt.bind_text(1, word));
        std::vector<std::int64_t> ids;
        while (must(stmt.step()))
            ids.push_back(stmt.row().int64(0));
        return ids;
    };
    EXPECT_EQ(matches("submarine"), std::vector<std::int64_t>{id});

    auto before = sqlite3_total_changes64(conn.handle());
    // Setting title to itself must not touch the index, so the update trigger fires only when the
    // text actually differs.
    must(conn.execute_batch("UPDATE tracks SET play_count = 3, rating = 2"));
    must(conn.execute_batch("UPDATE tracks SET title = title"));
    // Only the rows of the two updates: the trigger wrote nothing into the index.
    EXPECT_EQ(sqlite3_total_changes64(conn.handle()) - before, 2);

    // A real change of title replaces the old words in the index with the new ones.
    must(conn.execute_batch("UPDATE tracks SET title = 'Octopus Garden'"));
    EXPECT_TRUE(matches("submarine").empty());
    EXPECT_EQ(matches("octopus"), std::vector<std::int64_t>{id});

    must(conn.execute_batch("DELETE FROM tracks"));
    EXPECT_TRUE(matches("octopus").empty());
}

TEST_F(ConnectionTest, DeletingATrackTakesItsPlaylistItemsAndOverrideWithIt) {
    auto id = insert_track("/m/a.mp3");
    // Both rows name track 1, the id that the fresh table gives the first insert.
    must(conn.execute_batch("INSERT INTO playlists(name, created_at, updated_at) VALUES ('p', 0, "
                            "0);"
                            "INSERT INTO playlist_tracks VALUES (1, 1, 0);"
                            "INSERT INTO metadata_overrides VALUES (1, '{}');"));
    must(conn.execute_batch("DELETE FROM tracks WHERE id = " + std::to_string(id)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_tracks"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM metadata_overrides"), 0);
}

TEST(QuoteIdentifier, DoublesEveryDoubleQuote) {
    EXPECT_EQ(db::quote_identifier("tracks"), "\"tracks\"");
    // Each embedded double quote is doubled and the whole name is wrapped in quotes, so a"b""
    // becomes "a""b""""".
    EXPECT_EQ(db::quote_identifier("a\"b\"\""), "\"a\"\"b\"\"\"\"\"");
}

} // namespace
} // namespace fenwa::test
