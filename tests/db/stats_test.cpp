/*
 * Checks the library statistics, the duplicate-group count and the duplicate listing against small
 * libraries built with LibraryFixture, whose insert_track takes path, title, artist, file size and
 * duration. Raw SQL updates then set values insert_track can't set, such as NULL artists, album
 * keys and the missing flag. Together the tests show that missing tracks are left out of every
 * figure and that count_duplicate_groups agrees with the size of list_duplicates.
 */
#include "db/stats.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

namespace fenwa::test {
namespace {

using StatsTest = LibraryFixture;

TEST_F(StatsTest, AnEmptyLibraryGivesZeros) {
    // An empty table must give a value-initialised LibraryStats, not an error.
    EXPECT_EQ(must(db::library_stats(conn)), db::LibraryStats{});
    EXPECT_EQ(must(db::count_duplicate_groups(conn)), 0u);
    EXPECT_TRUE(must(db::list_duplicates(conn)).empty());
}

TEST_F(StatsTest, CountsPresentAndMissingSongsAlbumsArtistsAndTotals) {
    insert_track("/m/a.mp3", "a", "Band", 100, 1000);
    insert_track("/m/b.mp3", "b", "BAND", 200, 2000);
    insert_track("/m/c.mp3", "c", "", 300, std::nullopt);
    auto d = insert_track("/m/d.mp3", "d", "Solo", 400, 4000);
    auto e = insert_track("/m/e.mp3", "e", "Other", 500, 5000);
    must(conn.execute_batch(
        "UPDATE tracks SET artist = NULL WHERE id = " + std::to_string(d) +
        ";UPDATE tracks SET missing = 1, album_key = 'x' WHERE id = " + std::to_string(e) +
        ";UPDATE tracks SET album_key = 'y' WHERE id = " + std::to_string(d)));
    // Of the five rows, e is missing, so only a to d count: 4 tracks, 100+200+300+400 = 1000
    // bytes, and 1000+2000+4000 = 7000 ms, because c has no duration.
    auto stats = must(db::library_stats(conn));
    EXPECT_EQ(stats.tracks, 4u);
    EXPECT_EQ(stats.missing, 1u);
    EXPECT_EQ(stats.duplicate_groups, 0u);
    EXPECT_EQ(stats.albums, 2u);  // the shared key and 'y'; the missing track's 'x' is not counted
    EXPECT_EQ(stats.artists, 2u); // band (either case) and the empty artist; NULL is not counted
    EXPECT_EQ(stats.total_ms, 7000u);
    EXPECT_EQ(stats.total_bytes, 1000u);
}

// Flattens the groups to their paths in order, so one comparison checks both the grouping and the
// ordering.
std::vector<std::vector<std::string>> group_paths(const std::vector<db::DuplicateGroup>& groups) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : groups) {
        out.emplace_back();
        for (const auto& t : g.tracks)
            out.back().push_back(t.path.string());
    }
    return out;
}

TEST_F(StatsTest, DuplicatesNeedEqualSizeDurationAndCaseFoldedTitleAndArtist) {
    insert_track("/m/B.mp3", "Song", "Band", 100, 1000);
    insert_track("/m/a.mp3", "SONG", "band", 100, 1000);
    insert_track("/m/c.mp3", "Song ", "Band", 100, 1000);        // title differs by a space
    insert_track("/m/d.mp3", "Song", "Band", 100, std::nullopt); // no duration
    insert_track("/m/e.mp3", "Song", "Band", 101, 1000);         // size differs
    insert_track("/m/f.mp3", "Ärger", "X", 50, std::nullopt);
    insert_track("/m/g.mp3", "ärger", "x", 50, std::nullopt);
    insert_track("/m/h.mp3", "ÄRGER", "X", 50, std::nullopt);
    auto gone = insert_track("/m/i.mp3", "Song", "Band", 100, 1000);
    must(conn.execute_batch("UPDATE tracks SET missing = 1 WHERE id = " + std::to_string(gone)));

    // Only a and B match on every field. f, g and h also form a group, so two missing durations
    // count as equal and case folding reaches beyond ASCII. a comes before B although it was
    // inserted later and although 'B' sorts before 'a' bytewise. i matches a and B but is missing,
    // so it is left out.
    auto groups = must(db::list_duplicates(conn));
    EXPECT_EQ(group_paths(groups), (std::vector<std::vector<std::string>>{
                                       {"/m/f.mp3", "/m/g.mp3", "/m/h.mp3"},
                                       {"/m/a.mp3", "/m/B.mp3"},
                                   }));
    EXPECT_EQ(must(db::count_duplicate_groups(conn)), groups.size());
}

TEST_F(StatsTest, NegativeSizesAndDurationsCountAsZero) {
    auto a = insert_track("/m/a.mp3", "t", "a", 0, 0);
    auto b = insert_track("/m/b.mp3", "t", "a", 0, 0);
    // Only a gets -5 and -9, yet it still groups with b, whose size and duration are 0, so
    // negative values compare as zero.
    must(conn.execute_batch("UPDATE tracks SET file_size = -5, duration_ms = -9 WHERE id = " +
                            std::to_string(a)));
    auto groups = must(db::list_duplicates(conn));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].tracks.size(), 2u);
    EXPECT_EQ(must(db::count_duplicate_groups(conn)), 1u);
    (void)b;
}

} // namespace
} // namespace fenwa::test
