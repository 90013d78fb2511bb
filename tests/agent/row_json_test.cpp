/*
 * Tests how library rows are shaped into JSON for agent replies. It covers track views with their
 * fallbacks and truncation, key order in printed text, duration text, items for albums, artists,
 * genres, folders and playlists, the paging window and envelope, library stats and equalizer
 * gains. Rows pass through track_view, which trims, fills fallbacks and cuts long text, and
 * track_json then lays out the keys. The page helpers cut a window from a list and echo the
 * caller's offset and limit.
 */
#include "agent/dispatch/row_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fenwa::agent::dispatch {
namespace {

const std::string ELLIPSIS = "\xE2\x80\xA6";

// Padded title and artist, a blank album artist and an empty genre show which fields are trimmed
// and which pass through as stored.
db::Track sample_track() {
    db::Track t;
    t.id = -7;
    t.path = "/music/Band/Intro.mp3";
    t.title = "  Song  ";
    t.artist = " Band ";
    t.album = "Album";
    t.album_artist = "  ";
    t.album_key = "album\x1f"
                  "band";
    t.track_number = 3;
    t.genre = "";
    t.year = 1999;
    t.duration_ms = 61'000;
    t.format = "MP3";
    t.play_count = 4;
    t.rating = 5;
    t.favorite = true;
    t.file_size = 1234;
    t.bitrate = 320;
    t.channels = 2;
    t.lyrics = "la la";
    return t;
}

TEST(TrackJson, EveryKeyWithItsFallbacks) {
    // Title and artist come back trimmed while album_artist and genre keep raw text. Unset disc
    // number and sample rate are null, and missing is false.
    Json expected = Json::parse(R"({
        "id": -7, "title": "Song", "artist": "Band", "album": "Album", "album_artist": "  ",
        "album_key": "album\u001fband", "track_number": 3, "disc_number": null, "genre": "",
        "year": 1999, "duration_ms": 61000, "duration": "1:01", "format": "MP3",
        "favorite": true, "rating": 5, "play_count": 4, "missing": false,
        "path": "/music/Band/Intro.mp3", "file_size": 1234, "bitrate": 320,
        "sample_rate": null, "channels": 2})");
    EXPECT_EQ(track_json(track_view(sample_track(), false)), expected);
    // lyrics appears only when requested and present.
    expected["lyrics"] = "la la";
    EXPECT_EQ(track_json(track_view(sample_track(), true)), expected);

    db::Track no_lyrics = sample_track();
    no_lyrics.lyrics.reset();
    EXPECT_FALSE(track_json(track_view(no_lyrics, true)).contains("lyrics"));
}

TEST(TrackJson, KeysComeOutInByteOrder) {
    std::string text = compact_text(track_json(track_view(sample_track(), false)));
    // Byte order puts a prefix first, so album precedes album_artist. album_artist precedes
    // album_key on 'a' against 'k', and album_key precedes artist on 'l' against 'r'.
    auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\":"); };
    EXPECT_LT(at("album"), at("album_artist"));
    EXPECT_LT(at("album_artist"), at("album_key"));
    EXPECT_LT(at("album_key"), at("artist"));
    EXPECT_EQ(text.rfind("{\"album\":", 0), 0u);
}

TEST(TrackJson, TitleArtistAndAlbumFallBack) {
    // A blank title falls back to the file name without its last extension, so "a.b.flac" gives
    // "a.b". A name without a dot stays whole, and ".hidden" is kept rather than emptied. Blank
    // includes the ideographic space, and blank artist and album take fixed labels.
    struct Case {
        std::string path, title, artist, album;
        std::string want_title, want_artist, want_album;
    } cases[] = {
        {"/m/Intro.mp3", " \t ", "\n", "", "Intro", "Unknown artist", "Unknown album"},
        {"/m/NoDot", "", " ", " ", "NoDot", "Unknown artist", "Unknown album"},
        {"/m/.hidden", "", "", "", ".hidden", "Unknown artist", "Unknown album"},
        {"/m/a.b.flac", "\u3000", "X", "Y", "a.b", "X", "Y"},
    };
    for (const auto& c : cases) {
        db::Track t;
        t.path = c.path;
        t.title = c.title;
        t.artist = c.artist;
        t.album = c.album;
        TrackView view = track_view(t, false);
        EXPECT_EQ(view.title, c.want_title) << c.path;
        EXPECT_EQ(view.artist, c.want_artist) << c.path;
        EXPECT_EQ(view.album, c.want_album) << c.path;
    }
}

// Under an hour the text is m:ss, from an hour h:mm:ss with hours not wrapped at 24. Milliseconds
// round down, so 59,999 shows 0:59. No duration gives "--:--" and a null duration_ms.
TEST(TrackJson, DurationText) {
    struct Case {
        std::optional<std::uint64_t> ms;
        const char* text;
    } cases[] = {{std::nullopt, "--:--"}, {0, "0:00"},          {59'999, "0:59"},
                 {61'000, "1:01"},        {3'599'999, "59:59"}, {3'600'000, "1:00:00"},
                 {90'000'000, "25:00:00"}};
    for (const auto& c : cases) {
        db::Track t;
        t.duration_ms = c.ms;
        Json json = track_json(track_view(t, false));
        EXPECT_EQ(json["duration"], c.text);
        EXPECT_EQ(json["duration_ms"], c.ms ? Json(*c.ms) : Json(nullptr));
    }
}

TEST(TruncateText, FiveHundredTwelveCharacters) {
    // 512 two-byte characters, 1,024 bytes, stay whole, so the limit counts characters. A 513th
    // character causes a cut to 512 plus the ellipsis. A blank album_artist is cut, not trimmed.
    const std::string e_acute = "\xC3\xA9";
    std::string exact;
    for (int i = 0; i < 512; ++i)
        exact += e_acute;
    EXPECT_EQ(truncate_text(exact), exact);
    EXPECT_EQ(truncate_text(exact + "x"), exact + ELLIPSIS);
    EXPECT_EQ(truncate_text(std::string(513, 'a')), std::string(512, 'a') + ELLIPSIS);
    EXPECT_EQ(truncate_text(""), "");

    db::Track t;
    t.title = std::string(600, 't');
    t.album_artist = std::string(513, ' ');
    t.genre = std::string(513, 'g');
    TrackView view = track_view(t, false);
    EXPECT_EQ(view.title, std::string(512, 't') + ELLIPSIS);
    EXPECT_EQ(view.album_artist, std::string(512, ' ') + ELLIPSIS);
    EXPECT_EQ(view.genre, std::string(512, 'g') + ELLIPSIS);
}

TEST(TruncateText, LyricsAreCutAtACharacterBoundary) {
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    // Exactly 16,384 bytes pass unchanged; this limit counts bytes, unlike the 512-character one.
    EXPECT_EQ(truncate_lyrics(std::string(16'384, 'a')), std::string(16'384, 'a'));
    // 16,383 ASCII bytes and a three-byte character: 16,386 bytes, cut before the character.
    std::string lyrics = std::string(16'383, 'a') + euro;
    EXPECT_EQ(truncate_lyrics(lyrics), std::string(16'383, 'a') + ELLIPSIS);
    // 16,382 + 3 = 16,385 bytes, the character ending one byte past the limit.
    lyrics = std::string(16'382, 'a') + euro;
    EXPECT_EQ(truncate_lyrics(lyrics), std::string(16'382, 'a') + ELLIPSIS);
    // A character ending exactly at the limit stays.
    lyrics = std::string(16'381, 'a') + euro + "b";
    EXPECT_EQ(truncate_lyrics(lyrics), std::string(16'381, 'a') + euro + ELLIPSIS);

    db::Track t;
    t.lyrics = std::string(20'000, 'l');
    // 20,000 bytes are cut to 16,384 plus the ellipsis; without the lyrics flag the view holds
    // none.
    EXPECT_EQ(track_view(t, true).lyrics, std::string(16'384, 'l') + ELLIPSIS);
    EXPECT_EQ(track_view(t, false).lyrics, std::nullopt);
}

TEST(RowItems, AlbumsArtistsGenresFoldersPlaylists) {
    // A blank album title becomes "Unknown album" and the artist is trimmed. The fourth field does
    // not appear in the output.
    EXPECT_EQ(album_summary_json({"k", "  ", " Who ", std::string("hash"), std::nullopt, 3}),
              Json::parse(R"({"album_key":"k","title":"Unknown album","artist":"Who",
                              "year":null,"track_count":3})"));
    // Artist names pass through untrimmed.
    EXPECT_EQ(artist_item_json({"  Raw  ", 2, 5}),
              Json::parse(R"({"name":"  Raw  ","album_count":2,"track_count":5})"));
    // Only an empty genre takes the fallback; " Jazz" keeps its space.
    EXPECT_EQ(genre_item_json({"", 4}),
              Json::parse(R"({"genre":"Unknown genre","track_count":4})"));
    EXPECT_EQ(genre_item_json({" Jazz", 1}), Json::parse(R"({"genre":" Jazz","track_count":1})"));
    // The lone byte 0xE9 is not valid UTF-8 and comes out as U+FFFD, and the third field is not in
    // the output.
    EXPECT_EQ(folder_item_json({9, "/m/caf\xE9", 123}),
              Json::parse("{\"id\":9,\"path\":\"/m/caf\xEF\xBF\xBD\"}"));
    // Playlist names take the 512-character cut; only id, name and count are output.
    EXPECT_EQ(playlist_item_json({4, std::string(513, 'p'), 1, 2, 7}),
              (Json{{"id", 4}, {"name", std::string(512, 'p') + ELLIPSIS}, {"track_count", 7}}));
}

TEST(PageWindow, WindowRule) {
    // The window runs from min(offset, total) to min(offset + limit, total) without overflowing. A
    // maximum limit from offset 1 still ends at 6, and offset 2 with limit 2 gives 2 to 4.
    struct Case {
        std::size_t total;
        std::uint64_t offset, limit;
        std::size_t begin, end;
    } cases[] = {
        {6, 3, 5, 3, 6},
        {6, 0, 0, 0, 0},
        {6, 6, 10, 6, 6},
        {6, 100, 1, 6, 6},
        {0, 0, 40, 0, 0},
        {6, 2, 2, 2, 4},
        {6, 0, 200, 0, 6},
        {6, 4294967295ULL, std::numeric_limits<std::uint64_t>::max(), 6, 6},
        {6, 1, std::numeric_limits<std::uint64_t>::max(), 1, 6},
    };
    for (const auto& c : cases) {
        PageWindow w = page_window(c.total, c.offset, c.limit);
        EXPECT_EQ(w.begin, c.begin) << c.total << " " << c.offset << " " << c.limit;
        EXPECT_EQ(w.end, c.end) << c.total << " " << c.offset << " " << c.limit;
    }
}

TEST(PageJson, EnvelopeEchoesTheArguments) {
    std::vector<Json> items = {1, 2, 3, 4, 5, 6};
    // offset and limit are echoed as given, even past the end, where items is empty.
    EXPECT_EQ(value_page_json(items, 3, 5),
              Json::parse(R"({"total":6,"offset":3,"limit":5,"items":[4,5,6]})"));
    EXPECT_EQ(value_page_json(items, 9, 5),
              Json::parse(R"({"total":6,"offset":9,"limit":5,"items":[]})"));

    std::vector<db::Track> rows(3, sample_track());
    rows[1].id = 8;
    // Offset 1 and limit 1 list only the second row, id 8, while total counts all three; items
    // carry no lyrics.
    Json page = track_page_json(rows, 1, 1);
    EXPECT_EQ(page["total"], 3);
    ASSERT_EQ(page["items"].size(), 1u);
    EXPECT_EQ(page["items"][0]["id"], 8);
    EXPECT_FALSE(page["items"][0].contains("lyrics"));
}

TEST(StatsJson, DurationAndCounts) {
    db::LibraryStats stats{10, 2, 3, 4, 5, 3'600'000, 99};
    EXPECT_EQ(library_stats_json(stats),
              Json::parse(R"({"tracks":10,"missing":2,"duplicate_groups":3,"albums":4,
                              "artists":5,"total_ms":3600000,"total_bytes":99,
                              "duration":"1:00:00"})"));
    // Empty stats give "0:00", and 3,599,999 ms rounds down to 59:59 instead of reaching an hour.
    EXPECT_EQ(library_stats_json({})["duration"], "0:00");
    stats.total_ms = 3'599'999;
    EXPECT_EQ(library_stats_json(stats)["duration"], "59:59");
}

TEST(EqGainsJson, WidenedAndNullWhenNotFinite) {
    // Gains widen from float to double before printing, so 0.8f shows as 0.800000011920929 and -12
    // prints as -12.0. NaN and infinity become null.
    Json gains =
        eq_gains_json({0.8f, -12.0f, std::nanf(""), std::numeric_limits<float>::infinity(), 4.5f});
    EXPECT_EQ(compact_text(gains), "[0.800000011920929,-12.0,null,null,4.5]");
}

} // namespace
} // namespace fenwa::agent::dispatch
