#pragma once

// Shared set-up for the library tests: a fresh library file in a temporary folder, and raw
// writes that put rows in place the way an older program or a damaged file would.

#include "db/connection.hpp"
#include "db/schema.hpp"
#include "db/track.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenwa::test {

// Fails the test with the error's debug form when `result` holds an error.
template <class R> auto must(R&& result) {
    if (!result) {
        ADD_FAILURE() << error::debug_app_error(result.error());
        throw std::runtime_error("unexpected error");
    }
    if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>)
        return std::move(*result);
}

inline std::string display(const AppError& e) {
    return error::display_app_error(e);
}

struct LibraryFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path file = dir / "library.db";
    db::Connection conn = must(db::open(file));

    // Inserts a minimal present track and returns its id.
    db::TrackId insert_track(const std::string& path, const std::string& title = "t",
                             const std::string& artist = "a", std::int64_t size = 100,
                             std::optional<std::int64_t> duration = 1000) {
        auto stmt = must(conn.prepare(
            "INSERT INTO tracks (path, path_key, file_size, mtime, duration_ms, title, artist, "
            "album, album_artist, album_key, date_added) VALUES (?1, ?1, ?2, 0, ?3, ?4, ?5, "
            "'al', '', 'a\x1f"
            "al', 1)"));
        must(stmt.bind_text(1, path));
        must(stmt.bind_i64(2, size));
        must(stmt.bind_opt_i64(3, duration));
        must(stmt.bind_text(4, title));
        must(stmt.bind_text(5, artist));
        must(stmt.run());
        return conn.last_insert_rowid();
    }

    std::int64_t count(const std::string& sql) { return must(conn.query_i64(sql)); }

    // A title or artist that is not valid text can only come from another program, whose file
    // has no query indexes, album list or duplicate keys: with them in place "fenwa_lower"
    // refuses the write.
    void drop_query_indexes() {
        for (const auto& index : db::schema::QUERY_INDEXES)
            must(conn.execute_batch("DROP INDEX IF EXISTS " + std::string(index.name)));
        must(conn.execute_batch("DROP TRIGGER album_list_ai; DROP TRIGGER album_list_ad; "
                                "DROP TRIGGER album_list_au; DROP TABLE album_list;"));
        must(conn.execute_batch("DROP TRIGGER duplicate_keys_ai; DROP TRIGGER duplicate_keys_ad; "
                                "DROP TRIGGER duplicate_keys_au; DROP INDEX idx_tracks_duplicates; "
                                "DROP TABLE duplicate_keys;"));
    }
};

} // namespace fenwa::test
