/*
 * Checks the list queries against small libraries whose rows each test spells out. The queries
 * cover albums, artists, genres, folders, playlists, the short lists and sorted track pages.
 * `BrowseLibrary` and `SortLibrary` fill their rows in `SetUp`, and most tests run a table of
 * named cases. Each case compares titles or ids with an exact expected order, so ties, case
 * folding, non-ASCII names, blank values and missing songs are all pinned down. Track pages are
 * also checked for totals, limits, offsets, both directions, the text of their ORDER BY terms, and
 * the caller's open transaction.
 */
#include "db/library_rows.hpp"
#include "db/lists.hpp"
#include "util/unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace fenwa::test {
namespace {

using db::Track;

// Non-ASCII names, blank and absent artists and albums, case variants of one artist and one
// genre, two albums of the same name, and a missing song that every list must leave out.
struct BrowseLibrary : SongLibrary {
    // On a fresh library these fourteen songs get ids 1 to 14 in this order. "Gone" is the only
    // song with `missing` set, so the "Innuendo" album, Queen's third song and a fourth "Rock"
    // song must be absent from every list.
    void SetUp() override {
        add({
            {.title = "Bohemian Rhapsody",
             .artist = "Queen",
             .album = "A Night at the Opera",
             .album_artist = "Queen",
             .genre = "Rock",
             .year = 1975,
             .disc = 1,
             .track = 11,
             .artwork = std::string(32, 'a')},
            {.title = "Love of My Life",
             .artist = "Queen",
             .album = "A Night at the Opera",
             .album_artist = "Queen",
             .genre = "ROCK",
             .year = 1975,
             .disc = 1,
             .track = 9,
             .artwork = std::string(32, 'b')},
            {.title = "Halo",
             .artist = "Beyoncé",
             .album = "I Am... Sasha Fierce",
             .genre = "R&B",
             .year = 2008},
            {.title = "Dancing Queen",
             .artist = "ABBA",
             .album = "Arrival",
             .genre = "Pop",
             .year = 1976,
             .track = 2},
            {.title = "Money, Money, Money",
             .artist = "abba",
             .album = "Arrival",
             .genre = "pop",
             .year = 1976,
             .track = 1},
            {.title = "Untitled", .track = 1},
            {.title = "Blank", .track = 2},
            {.title = "Mystery",
             .artist = "unknown ARTIST",
             .album = "Live",
             .genre = "Rock & Roll"},
            {.title = "Live Forever",
             .artist = "Zed",
             .album = "Live",
             .album_artist = "Zed",
             .genre = "rock"},
            {.title = "Gone",
             .artist = "Queen",
             .album = "Innuendo",
             .genre = "Rock",
             .year = 1991,
             .favorite = true,
             .missing = true},
            {.title = "Été indien",
             .artist = "Joe Dassin",
             .album = "Été",
             .album_artist = "Joe Dassin",
             .genre = "Chanson",
             .year = 1975},
            {.title = "Tabbed", .artist = "\t", .album = "Tabs"},
            {.title = "Spaces", .artist = "   ", .album = "Quiet", .track = 2},
            {.title = "Empty", .artist = "", .album = "Quiet", .track = 1},
        });
    }
};

// The last argument of `list_tracks` includes missing songs, which `SortLibrary` relies on when it
// expects five rows.
TEST_F(SongLibrary, EmptyLibraryGivesEmptyListsAndAnEmptyPage) {
    EXPECT_TRUE(must(db::list_albums(conn)).empty());
    EXPECT_TRUE(must(db::list_artists(conn)).empty());
    EXPECT_TRUE(must(db::list_genres(conn)).empty());
    EXPECT_TRUE(must(db::list_folders(conn)).empty());
    EXPECT_TRUE(must(db::list_playlists(conn)).empty());
    EXPECT_TRUE(must(db::list_favorites(conn)).empty());
    EXPECT_TRUE(must(db::list_recent(conn, 10)).empty());
    EXPECT_TRUE(must(db::list_tracks(conn, SortColumn::Title, true)).empty());
    auto page = must(db::list_tracks_page(conn, SortColumn::Title, false, false, 50, 0));
    EXPECT_EQ(page.total, 0u);
    EXPECT_TRUE(page.tracks.empty());
}

TEST_F(BrowseLibrary, AlbumsGroupByKeyAndNameTheUnknown) {
    struct Expected {
        std::string key, album, artist;
        std::optional<std::uint32_t> year;
        std::uint32_t count;
        std::optional<std::string> art;
    };
    const std::string sep = "\x1f";
    // Expected order follows the lower-cased album name: "" for the songs without album, then "a
    // night at the opera", "arrival", "i am...", the two "live" albums, "quiet", "tabs", and "été"
    // after every ASCII name. Arrival has no album artist, and the expected artist is "abba", not
    // "ABBA". The opera album expects the artwork of its track-9 song, 'b'.
    std::vector<Expected> expected = {
        {sep, "Unknown album", "Unknown artist", {}, 2, {}},
        {"queen" + sep + "a night at the opera", "A Night at the Opera", "Queen", 1975, 2,
         std::string(32, 'b')},
        {"abba" + sep + "arrival", "Arrival", "abba", 1976, 2, {}},
        {"beyoncé" + sep + "i am... sasha fierce", "I Am... Sasha Fierce", "Beyoncé", 2008, 1, {}},
        // Same name apart from the artist: ordered by the lower-cased track artist.
        {"unknown artist" + sep + "live", "Live", "unknown ARTIST", {}, 1, {}},
        {"zed" + sep + "live", "Live", "Zed", {}, 1, {}},
        // An artist of spaces counts as set here, though the album key trims it away.
        {sep + "quiet", "Quiet", "   ", {}, 2, {}},
        {sep + "tabs", "Tabs", "\t", {}, 1, {}},
        {"joe dassin" + sep + "été", "Été", "Joe Dassin", 1975, 1, {}},
    };
    auto albums = must(db::list_albums(conn));
    ASSERT_EQ(albums.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].album + " by " + expected[i].artist);
        EXPECT_EQ(albums[i].album_key, expected[i].key);
        EXPECT_EQ(albums[i].album, expected[i].album);
        EXPECT_EQ(albums[i].artist, expected[i].artist);
        EXPECT_EQ(albums[i].year, expected[i].year);
        EXPECT_EQ(albums[i].track_count, expected[i].count);
        EXPECT_EQ(albums[i].artwork_hash, expected[i].art);
    }
}

TEST_F(BrowseLibrary, ArtistsMergeCaseAndBlanks) {
    struct Expected {
        std::string lower_name;
        std::uint32_t albums, tracks;
    };
    // SQLite's trim removes spaces only: an artist of a tab stays its own row.
    std::vector<Expected> expected = {
        {"\t", 1, 1},    {"abba", 1, 2},           {"beyoncé", 1, 1}, {"joe dassin", 1, 1},
        {"queen", 1, 2}, {"unknown artist", 3, 5}, {"zed", 1, 1},
    };
    // "unknown artist" gathers five songs across three albums: Untitled and Blank (no artist, no
    // album), Spaces and Empty (Quiet), and Mystery (Live). Queen counts two songs because Gone is
    // missing. "\t" sorts first because a tab is below every letter. Names are compared after
    // `util::to_lower`, so the displayed case is not checked.
    auto artists = must(db::list_artists(conn));
    ASSERT_EQ(artists.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].lower_name);
        EXPECT_EQ(util::to_lower(artists[i].name), expected[i].lower_name);
        EXPECT_EQ(artists[i].album_count, expected[i].albums);
        EXPECT_EQ(artists[i].track_count, expected[i].tracks);
    }
}

TEST_F(BrowseLibrary, GenresByCountThenName) {
    // Rock counts 3 (Rock, ROCK and rock) rather than 4 because Gone is missing. "Rock & Roll"
    // stays separate, so genres merge only on whole values. The three genres with one song are
    // ordered by name.
    auto genres = must(db::list_genres(conn));
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (auto& g : genres)
        got.emplace_back(util::to_lower(g.genre), g.track_count);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint32_t>>{
                       {"rock", 3}, {"pop", 2}, {"chanson", 1}, {"r&b", 1}, {"rock & roll", 1}}));
}

TEST_F(BrowseLibrary, TracksOfOneArtistAlbumOrGenre) {
    struct Case {
        const char* name;
        std::function<Result<std::vector<Track>>()> run;
        std::vector<std::string> titles;
    };
    const std::string sep = "\x1f";
    // The expected orders match album key then track number. For the unknown artist that gives
    // keys "\x1f" (Untitled 1, Blank 2), "\x1fquiet" (Empty 1, Spaces 2), then "unknown
    // artist\x1flive" (Mystery). For Queen it gives track 9 before 11. "Unknown artist" is the
    // label that takes blank and absent artists, while the lower-cased form matches only the song
    // literally named so.
    std::vector<Case> cases = {
        {"artist_any_case",
         [&] { return db::tracks_for_artist(conn, "QUEEN"); },
         {"Love of My Life", "Bohemian Rhapsody"}},
        {"artist_non_ascii_case", [&] { return db::tracks_for_artist(conn, "BEYONCÉ"); }, {"Halo"}},
        {"unknown_artist_takes_blanks",
         [&] { return db::tracks_for_artist(conn, "Unknown artist"); },
         {"Untitled", "Blank", "Empty", "Spaces", "Mystery"}},
        {"lower_case_unknown_is_a_name",
         [&] { return db::tracks_for_artist(conn, "unknown artist"); },
         {"Mystery"}},
        {"artist_untrimmed", [&] { return db::tracks_for_artist(conn, " Queen"); }, {}},
        {"genre_whole_any_case",
         [&] { return db::tracks_for_genre(conn, "rock"); },
         {"Love of My Life", "Bohemian Rhapsody", "Live Forever"}},
        {"album_by_key",
         [&] { return db::tracks_for_album(conn, "queen" + sep + "a night at the opera"); },
         {"Love of My Life", "Bohemian Rhapsody"}},
        {"album_of_missing_song",
         [&] { return db::tracks_for_album(conn, "queen" + sep + "innuendo"); },
         {}},
    };
    for (auto& c : cases)
        EXPECT_EQ(titles(must(c.run())), c.titles) << c.name;
}

TEST_F(SongLibrary, FolderTracksAreThoseBelowTheFolderWithLetterCaseKept) {
    for (const char* p :
         {"/m/Music/a.mp3", "/m/Music/Live/b.mp3", "/m/Music2/c.mp3", "/m/music/d.mp3",
          "/m/100%_pure/e.mp3", "/m/100x_pure/f.mp3", "/m/100%_pure2/g.mp3", "/m/Musicx.mp3"})
        add(Song{.title = std::filesystem::path(p).stem().string(), .path = p});
    add(Song{.title = "gone", .missing = true, .path = "/m/Music/gone.mp3"});
    struct Case {
        std::string folder;
        std::vector<std::string> titles;
    };
    // Besides the plain cases, "Music2", "Musicx.mp3", "music" and the missing song must stay out
    // of "/m/Music". A prefix match ignoring case or the separator would let some of them in.
    // "/m/100%_pure" must not return "100x_pure" or "100%_pure2", so `%` and `_` in a folder must
    // not act as LIKE wildcards.
    for (const Case& c : {
             Case{"/m/Music", {"b", "a"}},
             Case{"/m/Music/", {"b", "a"}},
             Case{"/m/100%_pure", {"e"}},
             Case{"/m/music", {"d"}},
             Case{"/m/Nothing", {}},
         })
        EXPECT_EQ(titles(must(db::tracks_for_folder(conn, c.folder))), c.titles) << c.folder;
}

TEST_F(SongLibrary, FoldersByPathBytesAndPlaylistsWithItemCounts) {
    exec("INSERT INTO folders (path, added_at) VALUES ('/b', 5), ('/B', 6), ('/a', 7);");
    std::vector<std::string> paths;
    for (auto& f : must(db::list_folders(conn)))
        paths.push_back(f.path.string());
    // Byte order puts the capital "/B" before both lower-case paths, and `added_at` comes from
    // that row.
    EXPECT_EQ(paths, (std::vector<std::string>{"/B", "/a", "/b"}));
    EXPECT_EQ(must(db::list_folders(conn))[0].added_at, 6);

    auto ids = add({{.title = "x"}, {.title = "y", .missing = true}});
    exec("INSERT INTO playlists (name, created_at, updated_at) VALUES ('road', 1, 2), "
         "('Évening', 3, 4), ('Alpha', 5, 6);");
    // Playlist 1 is "road", the first one inserted. It gets the same song at positions 0 and 2
    // plus the missing song, and all three items count.
    exec("INSERT INTO playlist_tracks VALUES (1, " + std::to_string(ids[0]) + ", 0), (1, " +
         std::to_string(ids[1]) + ", 1), (1, " + std::to_string(ids[0]) + ", 2);");
    auto lists = must(db::list_playlists(conn));
    ASSERT_EQ(lists.size(), 3u);
    // The expected order "Alpha", "road", "Évening" ignores case and puts the non-ASCII initial
    // last.
    EXPECT_EQ(lists[0].name, "Alpha");
    EXPECT_EQ(lists[1].name, "road");
    EXPECT_EQ(lists[1].track_count, 3u); // the missing song's item counts too
    EXPECT_EQ(lists[1].created_at, 1);
    EXPECT_EQ(lists[1].updated_at, 2);
    EXPECT_EQ(lists[2].name, "Évening");
    EXPECT_EQ(lists[2].track_count, 0u);
}

TEST_F(SongLibrary, ShortListsFilterOrderAndLimit) {
    add({
        {.title = "old fav", .artist = "Zed", .date_added = 10, .favorite = true},
        {.title = "played twice",
         .artist = "abba",
         .date_added = 30,
         .play_count = 2,
         .last_played = 100},
        {.title = "played once late",
         .artist = "Abba",
         .date_added = 20,
         .play_count = 1,
         .last_played = 300,
         .favorite = true},
        {.title = "played once early",
         .artist = "Émile",
         .date_added = 40,
         .play_count = 1,
         .last_played = 200,
         .favorite = true},
        {.title = "missing",
         .date_added = 50,
         .play_count = 9,
         .last_played = 400,
         .favorite = true,
         .missing = true},
    });
    struct Case {
        const char* name;
        std::function<Result<std::vector<Track>>()> run;
        std::vector<std::string> titles;
    };
    // Recent keeps only played present songs by `last_played` descending (300, 200, 100), so the
    // missing song with 400 and the never-played "old fav" drop out. The favourites' expected
    // order matches lower-cased artist: abba, zed, émile. Recently added takes `date_added` 40,
    // 30, 20 and skips the missing 50. Most played breaks the tie at one play by the later
    // `last_played`. A zero limit gives an empty list.
    std::vector<Case> cases = {
        {"recent",
         [&] { return db::list_recent(conn, 10); },
         {"played once late", "played once early", "played twice"}},
        {"recent_limited", [&] { return db::list_recent(conn, 1); }, {"played once late"}},
        {"recent_zero", [&] { return db::list_recent(conn, 0); }, {}},
        {"favorites",
         [&] { return db::list_favorites(conn); },
         {"played once late", "old fav", "played once early"}},
        {"recently_added",
         [&] { return db::list_recently_added(conn, 3); },
         {"played once early", "played twice", "played once late"}},
        {"recently_added_zero", [&] { return db::list_recently_added(conn, 0); }, {}},
        {"most_played",
         [&] { return db::list_most_played(conn, 10); },
         {"played twice", "played once late", "played once early"}},
        {"most_played_zero", [&] { return db::list_most_played(conn, 0); }, {}},
    };
    for (auto& c : cases)
        EXPECT_EQ(titles(must(c.run())), c.titles) << c.name;
}

// Four present songs whose order differs under every sort column, and one missing song.
struct SortLibrary : SongLibrary {
    std::vector<db::TrackId> id;
    // Song 5, "aaa", is missing. It would sort first by title, artist or album and newest by date,
    // so its absence from every expected order shows that pages and `list_tracks(..., false)` drop
    // missing songs.
    void SetUp() override {
        id = add({
            {.title = "beta",
             .artist = "Zed",
             .album = "Xo",
             .year = 1999,
             .disc = 1,
             .track = 2,
             .duration_ms = 200000,
             .date_added = 300,
             .play_count = 5,
             .last_played = 50,
             .rating = 2},
            {.title = "Alpha",
             .artist = "émile",
             .album = "Été",
             .disc = 1,
             .track = 1,
             .duration_ms = std::nullopt,
             .date_added = 100,
             .rating = 5},
            {.title = "alpha",
             .artist = "Abba",
             .album = "Xo",
             .year = 2005,
             .disc = 2,
             .track = 1,
             .duration_ms = 100000,
             .date_added = 300,
             .play_count = 5,
             .last_played = 90,
             .rating = 2},
            {.title = "Ölend",
             .artist = "abba",
             .album = "Arrival",
             .year = 1976,
             .duration_ms = 100000,
             .date_added = 200,
             .play_count = 1,
             .last_played = 10},
            {.title = "aaa", .artist = "aaa", .album = "aaa", .date_added = 999, .missing = true},
        });
    }

    // Song numbers 1 to 4 as ids.
    std::vector<db::TrackId> songs(std::initializer_list<int> numbers) {
        std::vector<db::TrackId> out;
        for (int n : numbers)
            out.push_back(id[static_cast<std::size_t>(n - 1)]);
        return out;
    }
};

TEST_F(SortLibrary, EverySortColumnOrdersWholeListsAndPagesBothWays) {
    struct Case {
        SortColumn sort;
        std::vector<db::TrackId> ascending;
    };
    // Traces: by title, "alpha" (Abba) precedes "Alpha" (émile) on the lower-cased artist, and
    // "Ölend" is last. By date the ascending order is newest first, 300 (ids 3, 1 by id
    // descending), 200, 100. By duration, 100000 ties for songs 3 and 4 and go by title, and the
    // null duration is last. By year, 2005, 1999 and 1976 come first, with the unknown year last.
    std::vector<Case> cases = {
        {SortColumn::Title, songs({3, 2, 1, 4})},
        {SortColumn::Artist, songs({4, 3, 1, 2})},
        {SortColumn::Album, songs({4, 3, 1, 2})},
        {SortColumn::DateAdded, songs({3, 1, 4, 2})},
        {SortColumn::Duration, songs({3, 4, 1, 2})},
        {SortColumn::TrackNumber, songs({4, 2, 1, 3})},
        {SortColumn::PlayCount, songs({3, 1, 4, 2})},
        {SortColumn::Year, songs({3, 1, 4, 2})},
        {SortColumn::Rating, songs({2, 3, 1, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(settings::name_of(c.sort)));
        EXPECT_EQ(ids_of(must(db::list_tracks(conn, c.sort, false))), c.ascending);
        auto up = must(db::list_tracks_page(conn, c.sort, false, false, 100, 0));
        EXPECT_EQ(up.total, 4u);
        EXPECT_EQ(ids_of(up.tracks), c.ascending);
        auto down = must(db::list_tracks_page(conn, c.sort, true, false, 100, 0));
        auto reversed = c.ascending;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(ids_of(down.tracks), reversed);
        // Pages of two tile the whole order.
        auto second = must(db::list_tracks_page(conn, c.sort, true, false, 2, 2));
        EXPECT_EQ(ids_of(second.tracks), std::vector(reversed.begin() + 2, reversed.end()));
        // With missing songs included the list has all five rows.
        auto with_missing = must(db::list_tracks(conn, c.sort, true));
        EXPECT_EQ(with_missing.size(), 5u);
    }
}

TEST_F(SongLibrary, EqualSortKeysFallBackToTheIdBothWays) {
    // All three songs fold to the same title and artist and share rating and date, so every column
    // ties and only the id decides.
    auto ids = add({{.title = "Same", .artist = "X", .rating = 3},
                    {.title = "same", .artist = "x", .rating = 3},
                    {.title = "SAME", .artist = "X", .rating = 3}});
    // Casting each integer from 0 through `Rating` to `SortColumn` runs every column the loop
    // reaches.
    for (int column = 0; column <= static_cast<int>(SortColumn::Rating); ++column) {
        auto sort = static_cast<SortColumn>(column);
        SCOPED_TRACE(column);
        // The date order names the id itself, newest first.
        std::vector<db::TrackId> up = ids, reversed = {ids[2], ids[1], ids[0]};
        if (sort == SortColumn::DateAdded)
            std::swap(up, reversed);
        EXPECT_EQ(ids_of(must(db::list_tracks_page(conn, sort, false, false, 10, 0)).tracks), up);
        auto down = must(db::list_tracks_page(conn, sort, true, false, 10, 0));
        EXPECT_EQ(ids_of(down.tracks), reversed);
    }
}

TEST_F(SortLibrary, PageLimitsOffsetsAndFavourites) {
    exec("UPDATE tracks SET favorite = 1 WHERE id IN (" + std::to_string(id[1]) + ", " +
         std::to_string(id[3]) + ", " + std::to_string(id[4]) + ")");
    constexpr auto huge = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        bool favorites;
        std::uint64_t limit, offset;
        std::uint64_t total;
        std::vector<db::TrackId> ids;
    };
    // `total` stays 4 whatever the window, because it counts all present songs. An offset of
    // `huge` yields an empty page rather than wrapping, and a `huge` limit from offset 1 gives the
    // rest of the title order, songs 2, 1, 4. Three songs are favourites, but the missing song 5
    // is neither counted nor listed, so the total is 2.
    for (const Case& c : {
             Case{"past_the_end", false, 10, 4, 4, {}},
             Case{"far_past_the_end", false, 10, huge, 4, {}},
             Case{"zero_limit", false, 0, 0, 4, {}},
             Case{"huge_limit", false, huge, 1, 4, songs({2, 1, 4})},
             Case{"favourites_count_present_only", true, 10, 0, 2, songs({2, 4})},
         }) {
        auto page = must(
            db::list_tracks_page(conn, SortColumn::Title, false, c.favorites, c.limit, c.offset));
        EXPECT_EQ(page.total, c.total) << c.name;
        EXPECT_EQ(ids_of(page.tracks), c.ids) << c.name;
    }
    // The page leaves no transaction of its own open.
    EXPECT_TRUE(conn.is_autocommit());
}

TEST_F(SortLibrary, PagesCountAndListOnlyRowsWhoseMissingFlagIsZero) {
    // Only the row set to 0.0 (song 4) may count, since the real 0.0 equals the integer 0 while 2,
    // -1 and the text 'no' do not.
    exec("UPDATE tracks SET missing = 2 WHERE id = " + std::to_string(id[0]) +
         "; UPDATE tracks SET missing = -1 WHERE id = " + std::to_string(id[1]) +
         "; UPDATE tracks SET missing = 'no' WHERE id = " + std::to_string(id[2]) +
         "; UPDATE tracks SET missing = 0.0 WHERE id = " + std::to_string(id[3]));
    for (SortColumn sort : {SortColumn::Title, SortColumn::DateAdded}) {
        for (bool descending : {false, true}) {
            auto page = must(db::list_tracks_page(conn, sort, descending, false, 10, 0));
            EXPECT_EQ(page.total, 1u);
            EXPECT_EQ(ids_of(page.tracks), songs({4}));
        }
    }
}

TEST_F(SortLibrary, YearDescendingPutsUnknownYearsFirstThenTheOldest) {
    // The ascending year terms reversed give "year IS NULL DESC" first, so the unknown year leads.
    // Then comes `year ASC`: 1976, 1999, 2005.
    auto page = must(db::list_tracks_page(conn, SortColumn::Year, true, false, 10, 0));
    EXPECT_EQ(titles(page.tracks), (std::vector<std::string>{"Alpha", "Ölend", "beta", "alpha"}));
}

TEST_F(SortLibrary, PageJoinsTheCallersTransaction) {
    exec("BEGIN");
    exec("UPDATE tracks SET missing = 1 WHERE id = " + std::to_string(id[0]));
    // The page sees the uncommitted flag (3 songs) and must neither commit nor end the open
    // transaction. After ROLLBACK the fourth song is back.
    auto page = must(db::list_tracks_page(conn, SortColumn::Title, false, false, 10, 0));
    EXPECT_EQ(page.total, 3u);
    EXPECT_FALSE(conn.is_autocommit());
    exec("ROLLBACK");
    EXPECT_EQ(must(db::list_tracks_page(conn, SortColumn::Title, false, false, 10, 0)).total, 4u);
}

TEST(PageOrder, DescendingReversesEveryTerm) {
    struct Case {
        SortColumn sort;
        const char* ascending;
        const char* descending;
    };
    // Descending turns each plain term into DESC, each DESC into ASC and each ASC into DESC. That
    // includes the "IS NULL" terms and the trailing id. For date, ascending already means newest
    // first.
    for (const Case& c : {
             Case{SortColumn::Title, "fenwa_lower(title), fenwa_lower(artist), id ASC",
                  "fenwa_lower(title) DESC, fenwa_lower(artist) DESC, id DESC"},
             Case{SortColumn::DateAdded, "date_added DESC, id DESC, id ASC",
                  "date_added ASC, id ASC, id DESC"},
             Case{SortColumn::Duration,
                  "duration_ms IS NULL, duration_ms, fenwa_lower(title), id ASC",
                  "duration_ms IS NULL DESC, duration_ms DESC, fenwa_lower(title) DESC, id DESC"},
             Case{SortColumn::PlayCount,
                  "play_count DESC, last_played DESC, fenwa_lower(title), id ASC",
                  "play_count ASC, last_played ASC, fenwa_lower(title) DESC, id DESC"},
             Case{SortColumn::Year, "year IS NULL, year DESC, album_key, track_number, id ASC",
                  "year IS NULL DESC, year ASC, album_key DESC, track_number DESC, id DESC"},
         }) {
        EXPECT_EQ(db::page_order_terms(c.sort, false), c.ascending);
        EXPECT_EQ(db::page_order_terms(c.sort, true), c.descending);
    }
    EXPECT_EQ(db::reverse_order_terms_next("\u3000DESC ", true), "DESC DESC");
}

TEST_F(SongLibrary, UnreadableRowsAreSkippedWithOneWarning) {
    add({{.title = "good", .artist = "A", .year = 2000}, {.title = "bad", .artist = "B"}});
    exec("UPDATE tracks SET year = 'nineteen' WHERE title = 'bad'");
    log::Capture capture;
    // Neither song has an album, so each forms its own album under its artist. The text year makes
    // B's row unreadable, leaving only A's.
    auto albums = must(db::list_albums(conn));
    // Each song is an album of its own: the one with a text year is skipped.
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].artist, "A");
    // One warning per call names the query and the number skipped, not one warning per row.
    EXPECT_EQ(capture.count({"skipped unparseable rows", "list_albums", "skipped=1"}), 1u);

    capture.clear();
    // With the year readable again, a text duration now makes the same row unreadable for
    // `list_tracks`.
    exec("UPDATE tracks SET year = 1999, duration_ms = 'long' WHERE title = 'bad'");
    EXPECT_EQ(titles(must(db::list_tracks(conn, SortColumn::Title, false))),
              std::vector<std::string>{"good"});
    EXPECT_EQ(capture.count({"skipped unparseable rows", "list_tracks", "skipped=1"}), 1u);
}

} // namespace
} // namespace fenwa::test
