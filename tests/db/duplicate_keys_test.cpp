#include "db/schema.hpp"
#include "db/stats.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace fenwa::test {
namespace {

using DuplicateKeys = LibraryFixture;

using Groups = std::vector<std::vector<db::TrackId>>;

Groups group_ids(const std::vector<db::DuplicateGroup>& groups) {
    Groups out;
    for (const auto& g : groups) {
        out.emplace_back();
        for (const auto& t : g.tracks)
            out.back().push_back(t.id);
    }
    return out;
}

// The groups and their count, read once through the kept keys and once, inside a savepoint
// that drops the keys and is rolled back, by the statements over all songs.
struct BothWays {
    Groups kept, plain;
    std::uint32_t kept_count = 0, plain_count = 0;
};

BothWays read_both_ways(db::Connection& conn) {
    BothWays out;
    out.kept = group_ids(must(db::list_duplicates(conn)));
    out.kept_count = must(db::count_duplicate_groups(conn));
    must(conn.execute_batch("SAVEPOINT plain; DROP TABLE duplicate_keys;"));
    out.plain = group_ids(must(db::list_duplicates(conn)));
    out.plain_count = must(db::count_duplicate_groups(conn));
    must(conn.execute_batch("ROLLBACK TO plain; RELEASE plain;"));
    return out;
}

// Every key term on its edges: sizes and durations below zero, a missing duration, titles and
// artists that differ only in case (ASCII and beyond), blank and missing texts. Lower-cased
// paths are all different, so the order inside a group is fixed in both forms.
TEST_F(DuplicateKeys, EqualTheSortedSongsThroughEveryChange) {
    const std::int64_t sizes[] = {-5, 0, 100, 200};
    const std::optional<std::int64_t> durations[] = {std::nullopt, -3, 0, 1000};
    const char* titles[] = {"Love", "love", "LOVE ", "", "Été", "été"};
    const char* artists[] = {"Band", "band", "", "Ärger"};
    auto add = [&](int i) {
        std::string path = "/m/" + std::string(i % 2 ? "A" : "b") + std::to_string(i) + ".mp3";
        return insert_track(path, titles[(i / 3) % 6], artists[(i / 5) % 4], sizes[i % 4],
                            durations[(i / 2) % 4]);
    };
    for (int i = 0; i < 400; ++i)
        add(i);
    // Titles and artists that no track names.
    must(conn.execute_batch("UPDATE tracks SET title = NULL WHERE id % 13 = 0;"
                            "UPDATE tracks SET artist = NULL WHERE id % 17 = 0;"
                            "UPDATE tracks SET missing = 1 WHERE id % 11 = 0;"));
    auto both = read_both_ways(conn);
    EXPECT_GT(both.kept.size(), 20u);
    EXPECT_EQ(both.kept, both.plain);
    EXPECT_EQ(both.kept_count, both.plain_count);
    EXPECT_EQ(both.kept_count, both.kept.size());

    const char* changes[] = {
        "UPDATE tracks SET missing = 0 WHERE id % 22 = 0",
        "UPDATE tracks SET missing = 1 WHERE id % 7 = 0",
        "UPDATE tracks SET title = upper(title) WHERE id % 5 = 0",
        "UPDATE tracks SET title = 'love' WHERE id % 9 = 0",
        "UPDATE tracks SET artist = 'BAND' WHERE id % 6 = 0",
        "UPDATE tracks SET duration_ms = NULL WHERE id % 8 = 0",
        "UPDATE tracks SET duration_ms = -1 WHERE id % 10 = 0",
        "UPDATE tracks SET file_size = file_size + 100 WHERE id % 4 = 1",
        "UPDATE tracks SET file_size = -1 WHERE id % 19 = 0",
        "UPDATE tracks SET play_count = 3, rating = 2, mtime = 9",
        "UPDATE tracks SET title = title, artist = artist, missing = missing",
        "DELETE FROM tracks WHERE id % 3 = 0",
        "UPDATE tracks SET missing = 0",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        must(conn.execute_batch(change));
        auto after = read_both_ways(conn);
        EXPECT_EQ(after.kept, after.plain);
        EXPECT_EQ(after.kept_count, after.plain_count);
    }
    for (int i = 400; i < 460; ++i)
        add(i);
    both = read_both_ways(conn);
    EXPECT_EQ(both.kept, both.plain);
    EXPECT_EQ(both.kept_count, both.plain_count);

    // The keys hold no row for a key without present songs.
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_keys WHERE n <= 0"), 0);
    EXPECT_EQ(count("SELECT SUM(n) FROM duplicate_keys"),
              count("SELECT COUNT(*) FROM tracks WHERE missing = 0"));
}

// The window as the whole list gives it: totals, the groups that reach into it and where the
// first of them starts.
struct Cut {
    std::uint64_t total = 0;
    std::size_t groups = 0, first = 0;
    std::uint64_t first_start = 0;
    Groups inside;
    bool operator==(const Cut&) const = default;
    friend void PrintTo(const Cut& c, std::ostream* os) {
        *os << "total " << c.total << " groups " << c.groups << " first " << c.first << " at "
            << c.first_start << ":";
        for (const auto& g : c.inside) {
            *os << " [";
            for (auto id : g)
                *os << id << " ";
            *os << "]";
        }
    }
};

Cut cut_of(const db::DuplicateWindow& w) {
    return {w.total_tracks, w.total_groups, w.first_group, w.first_group_start,
            group_ids(w.groups)};
}

Cut cut_whole(const Groups& all, std::uint64_t offset, std::uint64_t limit) {
    Cut out;
    out.groups = all.size();
    for (const auto& g : all)
        out.total += g.size();
    std::uint64_t begin = std::min(offset, out.total);
    std::uint64_t end = begin + std::min(limit, out.total - begin);
    std::uint64_t start = 0;
    for (std::size_t g = 0; g < all.size(); ++g) {
        if (start < end && start + all[g].size() > begin) {
            if (out.inside.empty()) {
                out.first = g;
                out.first_start = start;
            }
            out.inside.push_back(all[g]);
        }
        start += all[g].size();
    }
    return out;
}

// Groups of two and three songs; windows that start and end inside groups and on their edges,
// that cover everything, nothing, or lie past the end.
TEST_F(DuplicateKeys, AWindowHoldsTheGroupsOfTheWholeListThatReachIntoIt) {
    for (int i = 0; i < 120; ++i)
        insert_track("/m/" + std::to_string(i) + ".mp3", "Song " + std::to_string(i % 40),
                     "Band", 100 + (i % 40) * (i % 3 == 0 ? 1 : 7), 1000);
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    using Windows = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    auto check = [&](const Windows& windows) {
        auto all = group_ids(must(db::list_duplicates(conn)));
        EXPECT_GT(all.size(), 10u);
        for (auto [offset, limit] : windows) {
            SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(limit));
            EXPECT_EQ(cut_of(must(db::duplicates_window(conn, offset, limit))),
                      cut_whole(all, offset, limit));
            must(conn.execute_batch("SAVEPOINT plain; DROP TABLE duplicate_keys;"));
            EXPECT_EQ(cut_of(must(db::duplicates_window(conn, offset, limit))),
                      cut_whole(all, offset, limit));
            must(conn.execute_batch("ROLLBACK TO plain; RELEASE plain;"));
        }
        return all;
    };
    auto all = check({{0, 1}, {0, 5}, {1, 2}, {2, 2}, {3, 50}, {0, 0}, {7, 0}, {0, 1000},
                      {60, 10}, {1000, 5}, {0, MAX}, {MAX, 3}});

    // A song that can't be read (its album key is not text) leaves its group smaller than
    // counted: a window that its group reaches into is cut from the whole list, which leaves
    // the song out. (Elsewhere the page still counts it, as it reads only its own groups.)
    must(conn.execute_batch("UPDATE tracks SET album_key = x'00' WHERE id = " +
                            std::to_string(all[0][0])));
    auto after = check({{0, 1}, {0, 5}, {0, 1000}, {0, MAX}});
    EXPECT_NE(after.front(), all.front());
}

// A library opened before the keys existed gets them, filled from its songs; one that lost a
// part of them gets them again whole.
TEST_F(DuplicateKeys, OpenBuildsThemFromTheSongsWhereAnyPartIsMissing) {
    insert_track("/m/a.mp3", "Song", "Band");
    insert_track("/m/b.mp3", "SONG", "band");
    insert_track("/m/c.mp3", "Other", "Band");
    for (std::string_view object : {"duplicate_keys", "duplicate_keys_au", "idx_tracks_duplicates"}) {
        SCOPED_TRACE(object);
        std::string kind = object == "duplicate_keys"       ? "TABLE"
                           : object.starts_with("idx_")     ? "INDEX"
                                                            : "TRIGGER";
        must(conn.execute_batch("DROP " + kind + " " + std::string(object)));
        conn = db::Connection();
        conn = must(db::open(file));
        for (std::string_view name : db::schema::DUPLICATE_KEYS_OBJECTS) {
            auto stmt = must(conn.prepare("SELECT COUNT(*) FROM sqlite_schema WHERE name = ?1"));
            must(stmt.bind_text(1, name));
            ASSERT_TRUE(must(stmt.step()));
            EXPECT_EQ(stmt.row().int64(0), 1) << name;
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_keys WHERE n > 1"), 1);
        auto both = read_both_ways(conn);
        EXPECT_EQ(both.kept, (Groups{{1, 2}}));
        EXPECT_EQ(both.kept, both.plain);
    }
}

} // namespace
} // namespace fenwa::test
