#pragma once

// Opening "library.db": the connection's set-up, the "fenwa_lower" SQL function and the pragma
// assignments that the set-up and the migration write.

#include "db/sqlite.hpp"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace fenwa::db {

inline constexpr int SCHEMA_VERSION = 4;

// How long a statement waits for another connection's write lock.
inline constexpr std::chrono::milliseconds BUSY_TIMEOUT{8000};

// Opens (creating when missing) the library at `path`, sets the connection up (busy timeout,
// WAL, synchronous NORMAL, foreign keys, in-memory temp store, "fenwa_lower") and migrates it
// to SCHEMA_VERSION, then adds any missing query index (schema::QUERY_INDEXES). The path must be
// valid UTF-8 without NUL; nothing is touched otherwise.
Result<Connection> open(const std::filesystem::path& path);

// Creates the query indexes that the file lacks. One that can't be built (its table holds a
// title or artist that "fenwa_lower" refuses, or the write lock stays taken) is left out with a
// WARN: the views read the same rows without it, only slower.
// Then builds the tables kept by triggers (the album list and the duplicate keys) where any
// part of them is missing, under the same rule.
void create_query_indexes(Connection& connection);

// Registers "fenwa_lower" (one argument, UTF-8, deterministic) on the connection.
Result<void> register_lower_function(Connection& connection);

// PRAGMA name = 'value', the value written as an SQL string literal. Names are the program's.
Result<void> set_text_pragma(Connection& connection, std::string_view name, std::string_view value);
Result<void> set_foreign_keys_pragma(Connection& connection, bool on);
Result<void> set_user_version_pragma(Connection& connection, int version);

// Lets the connection keep up to 16 MiB of the file's pages instead of SQLite's 2 MiB. The
// window reads its song pages through one connection, and a page deep in a 100,000-song list
// walks an index of several MiB; kept, the walk costs a third. The pages are held only once
// read, so a small library costs no more.
Result<void> keep_view_pages(Connection& connection);

// The schema version stored in the file.
Result<int> read_user_version(Connection& connection);

} // namespace fenwa::db
