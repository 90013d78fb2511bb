#include "db/connection.hpp"

#include "db/migrate.hpp"
#include "db/schema.hpp"
#include "db/track.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <climits>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace fenwa::db {

namespace {

void fenwa_lower(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1) {
        sqlite3_result_error(context, "fenwa_lower takes one argument", -1);
        sqlite3_result_error_code(context, SQLITE_CONSTRAINT_FUNCTION);
        return;
    }
    sqlite3_value* value = argv[0];
    int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (type != SQLITE_TEXT) {
        std::string_view name = type == SQLITE_INTEGER ? "Integer"
                                : type == SQLITE_FLOAT ? "Real"
                                                       : "Blob";
        auto message = fmt::format("Invalid function parameter type {} at index 0", name);
        sqlite3_result_error(context, message.c_str(), -1);
        sqlite3_result_error_code(context, SQLITE_CONSTRAINT_FUNCTION);
        return;
    }
    auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
    if (!util::is_valid_utf8(text)) {
        std::size_t pos = 0;
        while (pos < text.size() && util::next_code_point(text, pos))
            ;
        std::size_t bad = pos == 0 ? 0 : pos - 1;
        auto message = fmt::format(
            "Invalid function parameter at index 0: invalid UTF-8 sequence at byte {}", bad);
        sqlite3_result_error(context, message.c_str(), -1);
        sqlite3_result_error_code(context, SQLITE_CONSTRAINT_FUNCTION);
        return;
    }
    std::string lowered = util::to_lower(text);
    if (lowered.size() > static_cast<std::size_t>(INT_MAX)) {
        sqlite3_result_error_toobig(context);
        return;
    }
    sqlite3_result_text(context, lowered.data(), static_cast<int>(lowered.size()),
                        SQLITE_TRANSIENT);
}

Result<void> fail_closing(Connection& connection, AppError error) {
    connection = Connection();
    return std::unexpected(std::move(error));
}

// Switching a new file to WAL needs an exclusive lock, and SQLite skips the busy handler when
// another connection is switching the same file at that moment (it could deadlock). Several
// threads open a new library at once at start-up, so the switch waits out the busy timeout by
// itself.
Result<void> set_journal_mode_wal(Connection& connection) {
    auto deadline = std::chrono::steady_clock::now() + BUSY_TIMEOUT;
    for (;;) {
        auto r = set_text_pragma(connection, "journal_mode", "WAL");
        if (r)
            return r;
        auto* db = r.error().get_if<AppError::Database>();
        bool busy = db && (db->error.code & 0xff) == SQLITE_BUSY;
        if (!busy || std::chrono::steady_clock::now() >= deadline)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// How many of the named schema objects the file has.
std::size_t present_objects(Connection& connection, std::span<const std::string_view> names) {
    auto stmt = connection.prepare(
        "SELECT COUNT(*) FROM sqlite_schema WHERE name IN (SELECT value FROM json_each(?1))");
    if (!stmt)
        return 0;
    std::string list = "[";
    for (auto name : names) {
        if (list.size() > 1)
            list.push_back(',');
        list.append("\"").append(name).append("\"");
    }
    list.push_back(']');
    if (!stmt->bind_text(1, list) || !stmt->step().value_or(false))
        return 0;
    return static_cast<std::size_t>(stmt->row().int64(0));
}

// Builds a table kept by triggers where any of its objects is missing, in one transaction:
// what is there is dropped and the script creates and fills the rest. `ready` false (what it
// is read through is missing) drops it without building it; the views then read the songs as
// before. A table that can't be built only makes its view slower, so it never fails the open.
void create_kept_table(Connection& connection, std::span<const std::string_view> objects,
                       std::string_view drop, std::string_view script, bool ready,
                       std::string_view what) {
    std::size_t present = present_objects(connection, objects);
    if (present == objects.size() || (!ready && present == 0))
        return;
    std::string batch = "BEGIN IMMEDIATE;\n";
    batch.append(drop);
    if (ready)
        batch.append(script);
    batch.append("COMMIT;");
    if (auto r = connection.execute_batch(batch); !r) {
        if (!connection.is_autocommit())
            (void)connection.execute_batch("ROLLBACK");
        FENWA_WARN(LOG_TARGET, "kept table not created; the library views stay correct",
                   log::text("table", what),
                   log::display("error", error::debug_app_error(r.error())));
    }
}

// The album list is read the way the grouped statement reads the songs, through
// idx_tracks_album_list, so it waits for that index.
void create_album_list(Connection& connection) {
    const std::string_view index[] = {"idx_tracks_album_list"};
    bool indexed = present_objects(connection, index) == 1;
    create_kept_table(connection, schema::ALBUM_LIST_OBJECTS,
                      "DROP TRIGGER IF EXISTS album_list_ai;\n"
                      "DROP TRIGGER IF EXISTS album_list_ad;\n"
                      "DROP TRIGGER IF EXISTS album_list_au;\n"
                      "DROP TABLE IF EXISTS album_list;\n",
                      schema::ALBUM_LIST_SCRIPT, indexed, schema::ALBUM_LIST_TABLE);
}

void create_duplicate_keys(Connection& connection) {
    create_kept_table(connection, schema::DUPLICATE_KEYS_OBJECTS,
                      "DROP TRIGGER IF EXISTS duplicate_keys_ai;\n"
                      "DROP TRIGGER IF EXISTS duplicate_keys_ad;\n"
                      "DROP TRIGGER IF EXISTS duplicate_keys_au;\n"
                      "DROP INDEX IF EXISTS idx_tracks_duplicates;\n"
                      "DROP TABLE IF EXISTS duplicate_keys;\n",
                      schema::DUPLICATE_KEYS_SCRIPT, true, "duplicate_keys");
}

// Whether the full-text index lacks its prefix indexes. A library without a full-text index at
// all (its searches fall back to substring matching) is left as it is.
bool search_prefixes_missing(Connection& connection) {
    auto stmt = connection.prepare(
        "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'tracks_fts'");
    if (!stmt || !stmt->step().value_or(false))
        return false;
    return stmt->row().text(0).find(schema::SEARCH_PREFIX_OPTION) == std::string_view::npos;
}

void create_search_prefixes(Connection& connection) {
    if (!search_prefixes_missing(connection))
        return;
    std::string batch = "BEGIN IMMEDIATE;\n";
    batch.append(schema::SEARCH_PREFIX_SCRIPT);
    batch.append("COMMIT;");
    if (auto r = connection.execute_batch(batch); !r) {
        if (!connection.is_autocommit())
            (void)connection.execute_batch("ROLLBACK");
        FENWA_WARN(LOG_TARGET, "search prefixes not indexed; searches stay correct",
                   log::display("error", error::debug_app_error(r.error())));
    }
}

} // namespace

void create_query_indexes(Connection& connection) {
    // A library that has them all is only read: an open at the current version writes nothing.
    std::vector<std::string_view> names;
    for (const auto& index : schema::QUERY_INDEXES)
        names.push_back(index.name);
    if (present_objects(connection, names) == names.size() &&
        present_objects(connection, schema::ALBUM_LIST_OBJECTS) ==
            std::size(schema::ALBUM_LIST_OBJECTS) &&
        present_objects(connection, schema::DUPLICATE_KEYS_OBJECTS) ==
            std::size(schema::DUPLICATE_KEYS_OBJECTS) &&
        !search_prefixes_missing(connection))
        return;
    for (const auto& index : schema::QUERY_INDEXES) {
        // Each on its own, so that one that can't be built leaves the others. A missing index
        // only makes a view slower, so it never fails the open; the next open tries again.
        if (auto r = connection.execute_batch(index.sql); !r)
            FENWA_WARN(LOG_TARGET, "query index not created; the library views stay correct",
                       log::text("index", index.name),
                       log::display("error", error::debug_app_error(r.error())));
    }
    create_album_list(connection);
    create_duplicate_keys(connection);
    create_search_prefixes(connection);
}

Result<void> register_lower_function(Connection& connection) {
    int rc = sqlite3_create_function_v2(connection.handle(), "fenwa_lower", 1,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &fenwa_lower,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return std::unexpected(AppError(connection.error_for(rc)));
    return {};
}

Result<void> set_text_pragma(Connection& connection, std::string_view name,
                             std::string_view value) {
    std::string literal = "'";
    for (char c : value) {
        if (c == '\'')
            literal.push_back('\'');
        literal.push_back(c);
    }
    literal.push_back('\'');
    return connection.execute_once(fmt::format("PRAGMA {} = {}", name, literal));
}

Result<void> set_foreign_keys_pragma(Connection& connection, bool on) {
    return connection.execute_once(on ? "PRAGMA foreign_keys = 1" : "PRAGMA foreign_keys = 0");
}

Result<void> set_user_version_pragma(Connection& connection, int version) {
    return connection.execute_once(fmt::format("PRAGMA user_version = {}", version));
}

Result<void> keep_view_pages(Connection& connection) {
    return connection.execute_once("PRAGMA cache_size = -16384");
}

Result<int> read_user_version(Connection& connection) {
    auto version = connection.query_i64("PRAGMA user_version");
    if (!version)
        return std::unexpected(version.error());
    return static_cast<int>(*version);
}

Result<Connection> open(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!util::is_valid_utf8(text) || text.find('\0') != std::string::npos)
        return std::unexpected(AppError(
            DbError{SQLITE_CANTOPEN, "The library path is not valid Unicode text without NUL."}));

    auto opened = Connection::open_file(path);
    if (!opened)
        return std::unexpected(opened.error());
    Connection connection = std::move(*opened);

    if (auto r = connection.set_busy_timeout(BUSY_TIMEOUT); !r)
        return std::unexpected(fail_closing(connection, r.error()).error());
    // A file system without shared memory keeps the journal mode SQLite falls back to; the
    // pragma still answers with a row and no error, so the open goes on.
    if (auto r = set_journal_mode_wal(connection); !r)
        return std::unexpected(fail_closing(connection, r.error()).error());
    if (auto r = set_text_pragma(connection, "synchronous", "NORMAL"); !r)
        return std::unexpected(fail_closing(connection, r.error()).error());
    if (auto r = set_foreign_keys_pragma(connection, true); !r)
        return std::unexpected(fail_closing(connection, r.error()).error());
    if (auto r = set_text_pragma(connection, "temp_store", "MEMORY"); !r)
        return std::unexpected(fail_closing(connection, r.error()).error());
    if (auto r = register_lower_function(connection); !r)
        return std::unexpected(fail_closing(connection, r.error()).error());
    if (auto r = migrate(connection); !r)
        return std::unexpected(fail_closing(connection, r.error()).error());
    create_query_indexes(connection);
    return connection;
}

} // namespace fenwa::db
