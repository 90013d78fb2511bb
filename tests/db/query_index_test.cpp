#include "db/connection.hpp"
#include "db/lists.hpp"
#include "db/migrate.hpp"
#include "db/schema.hpp"
#include "fixture.hpp"
#include "search/album_key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fenwa::test {
namespace {

struct PlanLine {
    int id = 0;
    int parent = 0;
    std::string detail;
};

std::vector<PlanLine> query_plan(db::Connection& conn, std::string_view sql) {
    auto stmt = must(conn.prepare("EXPLAIN QUERY PLAN " + std::string(sql)));
    // The page statements take a limit and an offset.
    if (stmt.parameter_count() == 2) {
        must(stmt.bind_i64(1, 100));
        must(stmt.bind_i64(2, 0));
    }
    std::vector<PlanLine> lines;
    while (must(stmt.step()))
        lines.push_back({static_cast<int>(stmt.row().int64(0)),
                         static_cast<int>(stmt.row().int64(1)), std::string(stmt.row().text(3))});
    return lines;
}

// The lines below the first node whose text starts with `head`, or the whole plan when `head`
// is empty.
std::vector<std::string> plan_part(const std::vector<PlanLine>& plan, std::string_view head) {
    std::set<int> inside;
    if (head.empty()) {
        inside.insert(0);
    } else {
        auto top = std::find_if(plan.begin(), plan.end(),
                                [&](const PlanLine& l) { return l.detail.starts_with(head); });
        if (top == plan.end())
            return {};
        inside.insert(top->id);
    }
    std::vector<std::string> out;
    for (const auto& line : plan) { // SQLite lists a parent before its children
        if (inside.contains(line.parent)) {
            inside.insert(line.id);
            out.push_back(line.detail);
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// A library as the earlier program left it: schema version 4 with no query index.
void build_unindexed_library(const std::filesystem::path& file) {
    auto conn = must(db::Connection::open_file(file));
    must(db::register_lower_function(conn));
    must(db::set_foreign_keys_pragma(conn, true));
    must(db::migrate(conn));
}

bool has_index(db::Connection& conn, std::string_view name) {
    auto stmt = must(conn.prepare("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND "
                                  "tbl_name = 'tracks' AND name = ?1"));
    must(stmt.bind_text(1, name));
    EXPECT_TRUE(must(stmt.step()));
    return stmt.row().int64(0) == 1;
}

// Every column of every row, in id order, as one text.
std::string track_rows(db::Connection& conn) {
    auto stmt = must(conn.prepare("SELECT quote(id) || '|' || quote(path) || '|' || quote(title) "
                                  "|| '|' || quote(artist) || '|' || quote(album) || '|' || "
                                  "quote(album_key) || '|' || quote(missing) || '|' || "
                                  "quote(date_added) FROM tracks ORDER BY id"));
    std::string out;
    while (must(stmt.step()))
        out += std::string(stmt.row().text(0)) + "\n";
    return out;
}

void add_tracks(db::Connection& conn) {
    must(conn.execute_batch(
        "INSERT INTO tracks (path, path_key, file_size, mtime, title, artist, album, "
        "album_artist, album_key, date_added, missing) VALUES "
        "('/m/1.mp3', '/m/1.mp3', 1, 1, 'Été', 'Édith', 'La Vie', NULL, 'édith\x1f"
        "la vie', 30, 0),"
        "('/m/2.mp3', '/m/2.mp3', 1, 1, 'abba', 'ABBA', 'Gold', 'ABBA', 'abba\x1fgold', 10, 0),"
        "('/m/3.mp3', '/m/3.mp3', 1, 1, 'Zebra', NULL, NULL, NULL, '', 20, 0),"
        "('/m/4.mp3', '/m/4.mp3', 1, 1, 'Gone', 'abba', 'Gold', 'ABBA', 'abba\x1fgold', 40, 1);"));
}

// Each view that has a speed goal on a large library must be read through its index, in both
// directions, with no sort of all present rows. The plans come from a library without planner
// statistics, as every user's library is.
TEST(QueryIndexPlan, EveryFastViewWalksItsIndexWithoutSortingTheRows) {
    TempDir dir;
    auto conn = must(db::open(dir / "library.db"));
    add_tracks(conn);

    struct Case {
        std::string label;
        std::string sql;
        std::string_view part; // the plan node the checks look below ("" for the whole plan)
        std::string_view index;
        std::vector<std::string_view> forbidden;
    };
    std::vector<Case> cases;
    const std::vector<std::string_view> no_sort = {"TEMP B-TREE"};
    const std::pair<SortColumn, std::string_view> page_indexes[] = {
        {SortColumn::Title, "idx_tracks_page_title"},
        {SortColumn::Artist, "idx_tracks_page_artist"},
        {SortColumn::Album, "idx_tracks_page_album"},
        {SortColumn::DateAdded, "idx_tracks_page_date_added"},
        {SortColumn::Duration, "idx_tracks_page_duration"},
        {SortColumn::TrackNumber, "idx_tracks_page_track_number"},
        {SortColumn::PlayCount, "idx_tracks_page_play_count"},
        {SortColumn::Year, "idx_tracks_page_year"},
        {SortColumn::Rating, "idx_tracks_page_rating"},
    };
    for (bool descending : {false, true}) {
        for (const auto& [sort, index] : page_indexes)
            cases.push_back({std::string(index) + (descending ? " descending" : " ascending"),
                             db::track_page_sql(sort, descending, false), "LIST SUBQUERY",
                             index, no_sort});
    }
    // Albums are ordered by an aggregate, which always takes a sort of the groups; the rows
    // themselves come grouped from the index.
    cases.push_back({"album list",
                     std::string(db::list_albums_sql()),
                     "",
                     "USING COVERING INDEX idx_tracks_album_list",
                     {"TEMP B-TREE FOR GROUP BY"}});
    cases.push_back({"artist list",
                     std::string(db::list_artists_sql()),
                     "",
                     "USING COVERING INDEX idx_tracks_artist_list",
                     {"TEMP B-TREE FOR GROUP BY", "TEMP B-TREE FOR ORDER BY"}});

    // The duplicates walk the shared keys and look their songs up; only those few are sorted.
    cases.push_back({"duplicates",
                     "SELECT id" + std::string(db::schema::DUPLICATE_KEYS_READ),
                     "",
                     "USING INDEX idx_tracks_duplicates",
                     {"SCAN t", "SCAN tracks"}});
    cases.push_back({"duplicate groups",
                     "SELECT COUNT(*) FROM duplicate_keys WHERE n > 1",
                     "",
                     "duplicate_keys_shared",
                     {}});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto plan = query_plan(conn, c.sql);
        auto part = plan_part(plan, c.part);
        ASSERT_FALSE(part.empty()) << c.sql;
        std::string text = joined(part);
        EXPECT_NE(text.find(c.index), std::string::npos) << text;
        for (auto bad : c.forbidden)
            EXPECT_EQ(text.find(bad), std::string::npos) << text;
    }
}

TEST(QueryIndexOpen, AVersionFourLibraryWithoutThemGetsThemAndKeepsItsRows) {
    TempDir dir;
    auto file = dir / "library.db";
    build_unindexed_library(file);
    std::string rows;
    {
        auto old = must(db::Connection::open_file(file));
        must(db::register_lower_function(old));
        add_tracks(old);
        for (const auto& index : db::schema::QUERY_INDEXES)
            ASSERT_FALSE(has_index(old, index.name)) << index.name;
        rows = track_rows(old);
    }

    auto conn = must(db::open(file));
    EXPECT_EQ(must(conn.query_i64("PRAGMA user_version")), 4);
    for (const auto& index : db::schema::QUERY_INDEXES)
        EXPECT_TRUE(has_index(conn, index.name)) << index.name;
    EXPECT_EQ(track_rows(conn), rows);
    EXPECT_EQ(must(conn.query_i64("SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'gold'")),
              2);

    // What the views read through the indexes: present rows only, in their orders.
    auto page = must(db::list_tracks_page(conn, SortColumn::Title, false, false, 10, 0));
    std::vector<std::string> titles;
    for (const auto& t : page.tracks)
        titles.push_back(t.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"abba", "Zebra", "Été"})); // byte order
    auto artists = must(db::list_artists(conn));
    ASSERT_EQ(artists.size(), 3u);
    EXPECT_EQ(artists[0].name, "ABBA");
    EXPECT_EQ(artists[0].track_count, 1u);
    EXPECT_EQ(artists[1].name, "Unknown artist");
    EXPECT_EQ(artists[2].name, "Édith");
    auto albums = must(db::list_albums(conn));
    ASSERT_EQ(albums.size(), 3u);
    EXPECT_EQ(albums[0].album, "Unknown album"); // a NULL name sorts first
    EXPECT_EQ(albums[1].album_key, "abba\x1fgold");
    EXPECT_EQ(albums[1].track_count, 1u);
}

std::vector<std::int64_t> fts_matches(db::Connection& conn, const std::string& expression) {
    auto stmt = must(conn.prepare("SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH ?1 "
                                  "ORDER BY rowid"));
    must(stmt.bind_text(1, expression));
    std::vector<std::int64_t> ids;
    while (must(stmt.step()))
        ids.push_back(stmt.row().int64(0));
    return ids;
}

std::string fts_sql(db::Connection& conn) {
    auto stmt = must(conn.prepare("SELECT sql FROM sqlite_schema WHERE name = 'tracks_fts'"));
    return must(stmt.step()) ? std::string(stmt.row().text(0)) : std::string();
}

// An older library's full-text index gets its prefix indexes on open, once, and finds exactly
// what it found before; a library whose full-text index is gone is not given one.
TEST(QueryIndexOpen, AFullTextIndexWithoutPrefixesGetsThemAndFindsTheSame) {
    TempDir dir;
    auto file = dir / "library.db";
    build_unindexed_library(file);
    const std::vector<std::string> expressions = {"\"g\"*", "\"go\"*", "\"gol\"*",
                                                  "\"gold\"*", "\"e\"*", "\"ab\"*",
                                                  "\"z\"* \"e\"*", "\"edith\""};
    std::vector<std::vector<std::int64_t>> before;
    {
        auto old = must(db::Connection::open_file(file));
        must(db::register_lower_function(old));
        add_tracks(old);
        EXPECT_EQ(fts_sql(old).find("prefix"), std::string::npos);
        for (const auto& e : expressions)
            before.push_back(fts_matches(old, e));
    }
    auto conn = must(db::open(file));
    EXPECT_NE(fts_sql(conn).find(db::schema::SEARCH_PREFIX_OPTION), std::string::npos);
    for (std::size_t i = 0; i < expressions.size(); ++i)
        EXPECT_EQ(fts_matches(conn, expressions[i]), before[i]) << expressions[i];
    EXPECT_EQ(fts_matches(conn, "\"go\"*"), (std::vector<std::int64_t>{2, 4}));
    // The triggers still feed the rebuilt index.
    must(conn.execute_batch("UPDATE tracks SET title = 'Golden' WHERE id = 3"));
    EXPECT_EQ(fts_matches(conn, "\"go\"*"), (std::vector<std::int64_t>{2, 3, 4}));

    TempDir other;
    auto bare = other / "library.db";
    build_unindexed_library(bare);
    {
        auto old = must(db::Connection::open_file(bare));
        must(old.execute_batch("DROP TABLE tracks_fts"));
    }
    auto reopened = must(db::open(bare));
    EXPECT_EQ(fts_sql(reopened), "");
}

// A title that "fenwa_lower" refuses, left by another program, can't go into the two indexes
// that lower-case titles. The library still opens, with the other indexes and a WARN for each
// one left out.
TEST(QueryIndexOpen, AnIndexThatCannotBeBuiltIsLeftOutWithAWarning) {
    TempDir dir;
    auto file = dir / "library.db";
    build_unindexed_library(file);
    {
        auto old = must(db::Connection::open_file(file));
        must(db::register_lower_function(old));
        add_tracks(old);
        must(old.execute_batch("UPDATE tracks SET title = x'41' WHERE path = '/m/3.mp3'"));
    }

    log::Capture capture;
    auto conn = must(db::open(file));
    std::size_t left_out = 0;
    for (const auto& index : db::schema::QUERY_INDEXES) {
        SCOPED_TRACE(index.name);
        bool lowers_titles = index.sql.find("fenwa_lower(title)") != std::string_view::npos;
        EXPECT_EQ(has_index(conn, index.name), !lowers_titles);
        EXPECT_EQ(capture.count({"WARN", "query index not created", index.name}),
                  lowers_titles ? 1u : 0u);
        left_out += lowers_titles ? 1 : 0;
    }
    EXPECT_GE(left_out, 2u);
    EXPECT_EQ(capture.count({"query index not created"}), left_out);
    EXPECT_EQ(must(db::list_albums(conn)).size(), 3u);
}

} // namespace
} // namespace fenwa::test

namespace fenwa::test {
namespace {

// The album list kept by triggers must give exactly the rows, and the order, of the grouped
// statement over the songs, through every kind of change to the songs.
TEST(AlbumList, EqualsTheGroupedSongsThroughEveryChange) {
    TempDir dir;
    auto conn = must(db::open(dir / "library.db"));
    auto grouped = [&] {
        auto stmt = must(conn.prepare(db::list_albums_sql()));
        std::string out;
        while (must(stmt.step())) {
            for (int c = 0; c < 6; ++c)
                out += std::string(stmt.row().text(c)) + "|";
            out += "\n";
        }
        return out;
    };
    auto listed = [&] {
        std::string out;
        for (const auto& a : must(db::list_albums(conn)))
            out += a.album_key + "|" + a.album + "|" + a.artist + "|" +
                   (a.year ? std::to_string(*a.year) : "") + "|" +
                   std::to_string(a.track_count) + "|" + a.artwork_hash.value_or("") + "|\n";
        return out;
    };
    // NULL texts read as empty in both forms; the row mapping's own "Unknown" names are kept
    // out of the comparison by giving every album a name and an artist.
    const char* albums[] = {"Live", "live", "LIVE", "Gold", "Été", "été", "Zoo"};
    const char* artists[] = {"ABBA", "abba", "Queen", "Édith", "Zed", "  "};
    auto add = [&](int i) {
        auto stmt = must(conn.prepare(
            "INSERT INTO tracks (path, path_key, file_size, mtime, title, artist, album, "
            "album_artist, album_key, year, artwork_hash, date_added, missing) VALUES (?1, ?1, 1, "
            "1, 't', ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8)"));
        std::string artist = artists[i % 6], album = albums[(i / 6) % 7];
        std::optional<std::string> album_artist;
        if (i % 4 == 1)
            album_artist = "";
        else if (i % 4 == 2)
            album_artist = artists[(i + 1) % 6];
        must(stmt.bind_text(1, "/m/" + std::to_string(i) + ".mp3"));
        must(stmt.bind_text(2, artist));
        must(stmt.bind_text(3, album));
        must(stmt.bind_opt_text(4, album_artist));
        must(stmt.bind_text(5, search::album_key(album_artist.value_or(""), artist, album)));
        must(stmt.bind_opt_i64(6, i % 5 ? std::optional<std::int64_t>(1990 + i % 7) : std::nullopt));
        must(stmt.bind_opt_text(7, i % 3 ? std::optional<std::string>("art" + std::to_string(i % 4))
                                         : std::nullopt));
        must(stmt.bind_i64(8, i % 11 == 0 ? 1 : 0));
        must(stmt.run());
    };
    for (int i = 0; i < 200; ++i)
        add(i);
    EXPECT_FALSE(grouped().empty());
    EXPECT_EQ(listed(), grouped());

    const char* changes[] = {
        "UPDATE tracks SET missing = 1 WHERE id % 7 = 0",
        "UPDATE tracks SET missing = 0 WHERE id % 14 = 0",
        "UPDATE tracks SET year = year + 1 WHERE id % 3 = 0",
        "UPDATE tracks SET album = 'Live', album_key = 'queen' || char(31) || 'live' WHERE id % 9 = 0",
        "UPDATE tracks SET artist = 'zed', album_artist = NULL WHERE id % 5 = 0",
        "UPDATE tracks SET artwork_hash = 'zz' WHERE id % 8 = 0",
        "UPDATE tracks SET play_count = 3, rating = 2",
        "DELETE FROM tracks WHERE id % 6 = 0",
        "DELETE FROM tracks WHERE album_key = 'queen' || char(31) || 'live'",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        must(conn.execute_batch(change));
        EXPECT_EQ(listed(), grouped());
    }
    for (int i = 200; i < 260; ++i)
        add(i);
    EXPECT_EQ(listed(), grouped());

    // A reopened library keeps its list; one that lost the index it is read through loses the
    // list too and groups the songs.
    conn = db::Connection();
    conn = must(db::open(dir / "library.db"));
    EXPECT_EQ(listed(), grouped());
    must(conn.execute_batch("DROP INDEX idx_tracks_album_list"));
    conn = db::Connection();
    conn = must(db::open(dir / "library.db"));
    EXPECT_TRUE(has_index(conn, "idx_tracks_album_list"));
    EXPECT_EQ(listed(), grouped());
    add(999);
    EXPECT_EQ(listed(), grouped());
}

} // namespace
} // namespace fenwa::test
