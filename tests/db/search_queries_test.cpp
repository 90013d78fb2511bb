/*
 * Tests the library search over a fixture of songs: free-text matching with case and accent
 * folding, field filters such as artist:, year: and quoted album:, ranking and the result limit,
 * the word and byte limits, and the LIKE substring fallback used when the full-text table fails.
 * The fixture has songs that share artist, album and genre, so one word can hit several columns.
 * It also has one missing song that must never appear, and titles containing %, _ and backslash
 * that substring matching must treat as plain characters. Helpers turn each search into titles,
 * sorted when ranking is not under test.
 */
#include "db/library_rows.hpp"
#include "db/search_queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fenwa::test {
namespace {

struct SearchLibrary : SongLibrary {
    void SetUp() override {
        add({
            {.title = "Bohemian Rhapsody",
             .artist = "Queen",
             .album = "A Night at the Opera",
             .album_artist = "Queen",
             .genre = "Rock",
             .year = 1975},
            {.title = "Love of My Life",
             .artist = "Queen",
             .album = "A Night at the Opera",
             .album_artist = "Queen",
             .genre = "Rock",
             .year = 1975},
            {.title = "Halo",
             .artist = "Beyoncé",
             .album = "I Am... Sasha Fierce",
             .genre = "R&B",
             .year = 2008},
            {.title = "Dancing Queen",
             .artist = "ABBA",
             .album = "Arrival",
             .genre = "Pop",
             .year = 1976},
            {.title = "Money, Money, Money",
             .artist = "ABBA",
             .album = "Arrival",
             .genre = "Pop",
             .year = 1976},
            {.title = "Help!",
             .artist = "The Beatles",
             .album = "Help!",
             .genre = "Pop",
             .year = 1965},
            {.title = "Été indien",
             .artist = "Joe Dassin",
             .album = "Le Costume blanc",
             .album_artist = "Joe Dassin",
             .genre = "Chanson",
             .year = 1975},
            {.title = "50% Off", .artist = "Percent", .album = "Signs"},
            {.title = "500 Miles", .artist = "Proclaimers", .album = "Signs"},
            {.title = "a_b", .artist = "Under", .album = "Signs"},
            {.title = "axb", .artist = "Under", .album = "Signs"},
            {.title = "back\\slash", .artist = "Slash", .album = "Signs"},
            {.title = "backxslash", .artist = "Slash", .album = "Signs"},
            {.title = "Gone Song",
             .artist = "Queen",
             .album = "Innuendo",
             .genre = "Rock",
             .missing = true},
        });
    }

    // The search goes through must, so an error result fails the test, and only the titles are
    // kept; the default limit of 100 is above the fixture's song count, so nothing is cut unless a
    // test passes a smaller limit.
    std::vector<std::string> search(std::string_view text, std::uint32_t limit = 100) {
        return titles(must(db::search_tracks(conn, text, limit)));
    }

    // Sorting both sides makes a comparison ignore order, for tests where ranking is not what is
    // checked.
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // Without tracks_fts every ranked search fails with "no such table", which drives searches
    // into the LIKE fallback.
    void drop_full_text_index() { exec("DROP TABLE tracks_fts;"); }
};

TEST_F(SearchLibrary, FindsByEveryIndexedColumnAndFoldsDiacritics) {
    struct Case {
        const char* text;
        std::vector<std::string> titles; // as a set: ranking has its own test
    };
    for (const Case& c : {
             // 'Beyonce' and 'BEYONCÉ' both find Halo, so matching folds case and accents. 'queen'
             // hits the artist of two songs and the title of Dancing Queen, and 'beat' finds The
             // Beatles from part of a word. 'gone' finds nothing because that song is missing, and
             // punctuation-only, empty or blank text gives no rows rather than an error.
             Case{"bohemian", {"Bohemian Rhapsody"}},
             Case{"sasha", {"Halo"}},
             Case{"Beyonce", {"Halo"}},
             Case{"BEYONCÉ", {"Halo"}},
             Case{"ete", {"Été indien"}},
             Case{"chanson", {"Été indien"}},
             Case{"queen", {"Bohemian Rhapsody", "Dancing Queen", "Love of My Life"}},
             Case{"beat", {"Help!"}},
             Case{"queen love", {"Love of My Life"}},
             Case{"opera night", {"Bohemian Rhapsody", "Love of My Life"}},
             Case{"gone", {}},
             Case{"!!!", {}},
             Case{"", {}},
             Case{" \t ", {}},
         })
        EXPECT_EQ(sorted(search(c.text)), sorted(c.titles)) << c.text;
}

TEST_F(SearchLibrary, FiltersNarrowTheSearch) {
    struct Case {
        const char* text;
        std::vector<std::string> titles; // ordered by title without free words
    };
    for (const Case& c : {
             // Filter keys ignore case and values match partially (Beyonc), a quoted value keeps
             // its words together, and filters combine with free words by AND. 'artist:abba !!!'
             // is empty, so free text with no searchable word empties the result instead of being
             // ignored. Été indien comes last among the 1975 songs, after the ASCII titles.
             Case{"artist:abba", {"Dancing Queen", "Money, Money, Money"}},
             Case{"ARTIST:Beyonc", {"Halo"}},
             Case{"year:1975", {"Bohemian Rhapsody", "Love of My Life", "Été indien"}},
             Case{"year:1975 ete", {"Été indien"}},
             Case{"album:\"night at\"", {"Bohemian Rhapsody", "Love of My Life"}},
             Case{"artist:queen love", {"Love of My Life"}},
             Case{"genre:rock", {"Bohemian Rhapsody", "Love of My Life"}},
             Case{"genre:pop year:1976 money", {"Money, Money, Money"}},
             Case{"artist:abba !!!", {}},
             Case{"artist:percent 50%", {"50% Off"}},
             Case{"year:1999", {}},
         })
        EXPECT_EQ(search(c.text), c.titles) << c.text;
}

TEST_F(SearchLibrary, TitleMatchesRankAboveGenreMatchesAndLimitApplies) {
    add({{.title = "Other", .artist = "X", .genre = "Jazzy"},
         {.title = "Jazzy", .artist = "Y", .genre = "Pop"}});
    // Both new rows match 'jazzy' once, one in the title and one in the genre; the title match
    // must come first, and limit 1 keeps only it.
    EXPECT_EQ(search("jazzy"), (std::vector<std::string>{"Jazzy", "Other"}));
    EXPECT_EQ(search("jazzy", 1), (std::vector<std::string>{"Jazzy"}));
    // A filter plus a free word still honours the limit.
    EXPECT_EQ(search("pop year:1976", 1).size(), 1u);
}

TEST_F(SearchLibrary, LimitsAreCheckedBeforeAnyQuery) {
    // 64 copies of 'zzz ' sits exactly at the word limit and must be accepted; one more word, or
    // 16385 bytes (one over 16 KiB), must be refused.
    std::string words;
    for (int i = 0; i < 64; ++i)
        words += "zzz ";
    EXPECT_TRUE(db::search_tracks(conn, words, 10).has_value());
    // Both texts over the limit fail with the user-facing Message variant, not a database error.
    for (const std::string& text : {words + "zzz", std::string(16385, 'a')}) {
        auto result = db::search_tracks(conn, text, 10);
        ASSERT_FALSE(result.has_value());
        auto* message = result.error().get_if<AppError::Message>();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text,
                  "Search supports up to 64 words and 16 KiB of text. Please shorten your search.");
    }
}

TEST_F(SearchLibrary, FailedFullTextSearchFallsBackToLiteralLike) {
    // With the table gone each case must fall back once and log one DEBUG line naming the cause
    // and the quoted query.
    drop_full_text_index();
    struct Case {
        const char* text;
        std::vector<std::string> titles;
    };
    log::Capture capture;
    for (const Case& c : {
             // The fallback must match %, _ and backslash literally, require every word of 'queen
             // love', and still fold case, including the É of été.
             Case{"50%", {"50% Off"}},
             Case{"a_b", {"a_b"}},
             Case{"k\\s", {"back\\slash"}},
             Case{"queen love", {"Love of My Life"}},
             Case{"QUEEN", {"Bohemian Rhapsody", "Love of My Life", "Dancing Queen"}},
             Case{"été", {"Été indien"}},
         }) {
        // Clearing before each case makes a count of 1 mean exactly one fallback log for that
        // search.
        capture.clear();
        EXPECT_EQ(sorted(search(c.text)), sorted(c.titles)) << c.text;
        EXPECT_EQ(capture.count({"DEBUG", "FTS5 search failed; falling back to LIKE",
                                 "no such table", "query=" + error::debug_quote(c.text)}),
                  1u)
            << c.text;
    }

    capture.clear();
    // A search with a filter takes its own fallback and logs its own message.
    EXPECT_EQ(search("artist:abba money"), (std::vector<std::string>{"Money, Money, Money"}));
    EXPECT_EQ(capture.count({"DEBUG", "filtered FTS5 search failed; falling back to LIKE"}), 1u);
}

TEST_F(SearchLibrary, SubstringFormsMatchPercentUnderscoreAndBackslashLiterally) {
    struct Case {
        search::SearchQuery query;
        std::vector<std::string> titles;
    };
    for (const Case& c : {
             // A lone %, _ or backslash matches only the title containing it, while '%' as artist
             // and 'sig_s' as album match nothing, so filter values are escaped as well.
             Case{{.text = "50%"}, {"50% Off"}},
             Case{{.text = "%"}, {"50% Off"}},
             Case{{.text = "_"}, {"a_b"}},
             Case{{.text = "\\"}, {"back\\slash"}},
             Case{{.artist = "%"}, {}},
             Case{{.album = "sig_s"}, {}},
         })
        EXPECT_EQ(titles(must(db::search_tracks_filtered(conn, c.query, 100, false))), c.titles)
            << c.query.text;
}

TEST_F(SearchLibrary, UnreadableRowFailsTheRankedSearchAndIsSkippedByTheFallback) {
    // Text in duration_ms makes that row unreadable. The ranked search then fails as a whole, and
    // the LIKE fallback skips just that row and logs skipped=1, so Dancing Queen leaves the
    // 'queen' results.
    exec("UPDATE tracks SET duration_ms = 'long' WHERE title = 'Dancing Queen'");
    log::Capture capture;
    EXPECT_EQ(sorted(search("queen")), sorted({"Bohemian Rhapsody", "Love of My Life"}));
    EXPECT_TRUE(capture.contains({"FTS5 search failed; falling back to LIKE", "query=\"queen\""}));
    EXPECT_EQ(capture.count({"skipped unparseable rows", "like_search", "skipped=1"}), 1u);
}

// The ranked search keeps only the matches that can make the limit before it reads the songs.
// Whatever the limit, its rows must be those of the plain ranked join, in the same order.
TEST_F(SearchLibrary, RankedRowsAreThoseOfThePlainJoinAtEveryLimit) {
    // Two missing Echo songs must be dropped before the limit counts, and three equal-length
    // titles added out of order can only be ordered by lowercased title.
    add({{.title = "Echo", .artist = "Zz", .album = "Signs", .missing = true},
         {.title = "Echo", .artist = "Zy", .album = "Signs", .missing = true},
         {.title = "Echo c", .artist = "Zz", .album = "Signs"},
         {.title = "Echo a", .artist = "Zz", .album = "Signs"},
         {.title = "Echo b", .artist = "Zz", .album = "Signs"},
         {.title = "Signs of echo", .artist = "Echo", .album = "Echoes"}});
    // reference is the plain join: it scores every match with bm25 column weights 10, 6, 4, 3 and
    // 1, drops missing songs, orders by score then lowercased title, and cuts at the limit.
    auto reference = [&](const std::string& expression, std::int64_t limit) {
        auto stmt = must(conn.prepare(
            "SELECT tracks.id FROM tracks JOIN (SELECT rowid AS rid, bm25(tracks_fts, 10.0, "
            "6.0, 4.0, 3.0, 1.0) AS score FROM tracks_fts WHERE tracks_fts MATCH ?1) m ON m.rid "
            "= tracks.id WHERE missing = 0 ORDER BY m.score, fenwa_lower(title) LIMIT ?2"));
        must(stmt.bind_text(1, expression));
        must(stmt.bind_i64(2, limit));
        std::vector<db::TrackId> ids;
        while (must(stmt.step()))
            ids.push_back(stmt.row().int64(0));
        return ids;
    };
    for (const char* text : {"echo", "signs", "queen", "money", "e"}) {
        // Limit 0 must give no rows, and limits 1 to 4 cut through the Echo ties.
        for (std::uint32_t limit : {0u, 1u, 2u, 3u, 4u, 7u, 100u}) {
            auto got = ids_of(must(db::search_plain(conn, text, limit)));
            EXPECT_EQ(got, reference(search::fts_match_expression(text), limit))
                << text << " limit " << limit;
        }
    }
    // Signs of echo matches in title, artist and album, so it scores best; Echo a beats Echo b and
    // c only through title order.
    EXPECT_EQ(titles(must(db::search_plain(conn, "echo", 2))),
              (std::vector<std::string>{"Signs of echo", "Echo a"}));
}

// A damaged index can hold entries whose song row is gone. They must not decide which real
// matches make the limit: the rows stay those of the join.
TEST_F(SearchLibrary, IndexEntriesWithoutARowDoNotHideRealMatches) {
    // These three live songs are the only real 'echo' matches.
    add({{.title = "Echo a", .artist = "Zz", .album = "Signs"},
         {.title = "Echo b", .artist = "Zz", .album = "Signs"},
         {.title = "Echo c", .artist = "Zz", .album = "Signs"}});
    // Entries that score better than every real match, for ids no row has.
    for (int id : {9001, 9002, 9003})
        exec("INSERT INTO tracks_fts(rowid, title, artist, album, album_artist, genre) VALUES (" +
             std::to_string(id) + ", 'echo echo echo', 'echo', 'echo', 'echo', 'echo')");
    log::Capture capture;
    // The ids 9001 to 9003 score better than any real song but must take no slot, so each limit
    // gives the first titles of the real matches.
    for (std::uint32_t limit : {1u, 2u, 3u, 100u}) {
        std::vector<std::string> expected = {"Echo a", "Echo b", "Echo c"};
        expected.resize(std::min<std::size_t>(limit, expected.size()));
        EXPECT_EQ(titles(must(db::search_plain(conn, "echo", limit))), expected)
            << "limit " << limit;
    }
    // No fallback log means the ranked search itself left the orphan entries out, not a retry
    // through LIKE.
    EXPECT_FALSE(capture.contains({"falling back"}));
}

TEST_F(SearchLibrary, NoSearchTextChangesTheFullTextSyntax) {
    // Operators, column filters, quotes and parentheses of FTS5 are all plain words.
    for (const char* text : {"queen OR abba", "title:halo", "\"queen", "(queen", "NEAR(queen)",
                             "queen*", "^queen", "- queen", "queen -", "' queen"}) {
        // Each text holds FTS5 syntax: OR, a column filter, an open quote, a parenthesis, NEAR, a
        // prefix star, a caret or a minus. Read as plain words, none may make the query fail, and
        // none may reach Halo through title: or OR.
        log::Capture capture;
        auto found = search(text);
        EXPECT_FALSE(capture.contains({"falling back"})) << text;
        EXPECT_TRUE(std::ranges::all_of(found, [](auto& t) { return t != "Halo"; })) << text;
    }
}

} // namespace
} // namespace fenwa::test
