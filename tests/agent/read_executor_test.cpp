/*
 * Runs execute_read over a small library built through the library's own write functions and
 * compares each reply, pretty-printed, with a golden file under reads/. Each call gets a
 * ReadContext that borrows the fixture's connection, queue and settings, so a test changes what a
 * read sees by editing them first. read() turns errors into "error <code>: <message>" text, so
 * refusals compare as plain strings. Other tests cover player status with playback fields set,
 * output devices, refusals, a failing library and the tool list.
 */
#include "agent/dispatch/read_executor.hpp"

#include "agent/tools/tools.hpp"
#include "db/connection.hpp"
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "db/scan_writes.hpp"
#include "db/track_writes.hpp"
#include "engine/engine.hpp"
#include "golden.hpp"
#include "search/album_key.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace fenwa::agent::dispatch {
namespace {

using Cmd = AgentCommand;

// Turns a failed Result into an exception carrying the displayed error. This lets member
// initializers and SetUp stop on a setup failure, which gtest reports as a test failure.
template <class T> T must(Result<T> r) {
    if (!r)
        throw std::runtime_error(error::display_app_error(r.error()));
    return std::move(*r);
}
// Same for results that carry no value.
void must(Result<void> r) {
    if (!r)
        throw std::runtime_error(error::display_app_error(r.error()));
}

// Initialized positionally in SetUp, in the order path, title, artist, album, size, duration,
// genre, track number, lyrics. Fields left out keep these defaults.
struct Song {
    std::string path, title, artist, album;
    std::uint64_t size = 1000;
    std::optional<std::uint64_t> duration_ms = 180'000;
    std::string genre = "Rock";
    std::optional<std::uint32_t> track = std::nullopt;
    std::optional<std::string> lyrics = std::nullopt;
};

// A small library made through the library's own writes: one album of three songs, a group of
// three duplicates and one of two, a song without artist or genre, two playlists and a folder.
class ReadExecutor : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared after dir, so the directory exists when the library file is opened.
    db::Connection conn = must(db::open(dir / "library.db"));
    Queue queue;
    Settings settings = settings::default_settings();

    void SetUp() override {
        // The later calls address these rows as ids 1, 2, 4 and 6, relying on ids following
        // insertion order. Row 3 has a blank title and no duration. Rows 4 to 6 differ only in the
        // case of title and artist, and rows 7 and 8 are identical.
        const Song songs[] = {
            {"/lib/Band/One/01 Intro.mp3", "Intro", "Band", "One", 1000, 61'000, "Rock", 1,
             "la la"},
            {"/lib/Band/One/02 Second.mp3", "Second", "Band", "One", 1100, 3'600'000, "Rock", 2},
            {"/lib/Band/One/03 Third.flac", "  ", "Band", "One", 1200, std::nullopt, "Rock", 3},
            {"/lib/Other/Live/c.mp3", "Echo", "Other", "Live", 4000, 100'000, "Jazz"},
            {"/lib/Other/Live/d.mp3", "echo", "other", "Live", 4000, 100'000, "Jazz"},
            {"/lib/Other/Live/e.mp3", "ECHO", "Other", "Live", 4000, 100'000, "Jazz"},
            {"/lib/Other/Solo/a.mp3", "Dup Song", "Other", "Solo", 5000, 200'000, "Jazz"},
            {"/lib/Other/Solo/b.mp3", "Dup Song", "Other", "Solo", 5000, 200'000, "Jazz"},
            {"/lib/Loose/x.mp3", "Loose", "", "", 900, 30'000, ""},
        };
        for (const Song& s : songs) {
            db::ScannedTrack t;
            t.path = s.path;
            t.path_key = s.path;
            t.file_size = s.size;
            t.duration_ms = s.duration_ms;
            t.title = s.title;
            t.artist = s.artist;
            t.album = s.album;
            t.album_artist = s.artist;
            // The artist also serves as album artist; library_album_tracks rebuilds the same key
            // from the same three strings.
            t.album_key = search::album_key(s.artist, s.artist, s.album);
            t.track_number = s.track;
            t.genre = s.genre;
            // Every row is stored as MP3, the .flac path included.
            t.format = "MP3";
            t.lyrics = s.lyrics;
            t.bitrate = 320;
            t.sample_rate = 44100;
            t.channels = 2;
            must(db::upsert_track(conn, t));
        }
        must(db::set_favorite(conn, 1, true));
        must(db::set_rating(conn, 2, 4));
        must(db::create_playlist_with_tracks(conn, "Road Trip", std::vector<db::TrackId>{1, 2, 6}));
        // The name begins with a non-ASCII letter, which Refusals uses to show how name matching
        // treats case outside ASCII.
        must(db::create_playlist_with_tracks(conn, "\xC3\x9Cmlaut Mix",
                                             std::vector<db::TrackId>{4}));
        must(db::add_folder(conn, "/lib"));
    }

    ReadContext context() {
        // Fields not named here keep their defaults, so no track is playing and the player is not
        // running.
        return ReadContext{.library = conn, .queue = queue, .settings = settings};
    }

    std::string read(const AgentCommand& command) {
        auto value = execute_read(context(), command);
        // Errors become one comparable line holding the numeric code and the message.
        if (!value)
            return "error " + std::to_string(value.error().code()) + ": " +
                   error_message(value.error());
        return pretty_text(*value);
    }
};

TEST_F(ReadExecutor, EachReadMatchesItsGolden) {
    struct Case {
        const char* golden;
        AgentCommand command;
    } cases[] = {
        {"player_status_empty", {Cmd::PlayerStatus{}}},
        {"library_search", {Cmd::LibrarySearch{.query = "echo", .limit = 25}}},
        {"library_get_track", {Cmd::LibraryGetTrack{.id = 1}}},
        {"library_get_track_blank_title", {Cmd::LibraryGetTrack{.id = 3}}},
        {"library_list_tracks",
         {Cmd::LibraryListTracks{.sort = SortColumn::Title, .limit = 3, .offset = 2}}},
        {"library_list_tracks_limit_0",
         {Cmd::LibraryListTracks{.sort = SortColumn::Title, .limit = 0, .offset = 0}}},
        {"library_list_tracks_favorites",
         {Cmd::LibraryListTracks{
             .sort = SortColumn::Title, .limit = 40, .offset = 0, .favorites_only = true}}},
        {"library_list_albums", {Cmd::LibraryListAlbums{.limit = 2, .offset = 1}}},
        {"library_list_albums_past_end",
         {Cmd::LibraryListAlbums{.limit = 40, .offset = 4294967295U}}},
        {"library_list_artists", {Cmd::LibraryListArtists{.limit = 500, .offset = 0}}},
        {"library_list_genres", {Cmd::LibraryListGenres{.limit = 40, .offset = 0}}},
        {"library_album_tracks",
         {Cmd::LibraryAlbumTracks{
             .album_key = search::album_key("Band", "Band", "One"), .limit = 2, .offset = 1}}},
        {"library_artist_tracks",
         {Cmd::LibraryArtistTracks{.artist = "OTHER", .limit = 40, .offset = 0}}},
        {"library_genre_tracks",
         {Cmd::LibraryGenreTracks{.genre = "jazz", .limit = 1, .offset = 4}}},
        {"library_stats", {Cmd::LibraryStats{}}},
        {"library_duplicates", {Cmd::LibraryDuplicates{.limit = 40, .offset = 0}}},
        {"library_duplicates_window", {Cmd::LibraryDuplicates{.limit = 2, .offset = 2}}},
        // The first group ends where the window starts and contributes nothing.
        {"library_duplicates_second_group", {Cmd::LibraryDuplicates{.limit = 1, .offset = 3}}},
        {"library_folders", {Cmd::LibraryFolders{.limit = 40, .offset = 0}}},
        {"playlist_list", {Cmd::PlaylistList{.limit = 40, .offset = 0}}},
        {"playlist_get_by_id", {Cmd::PlaylistGet{.id = 1, .limit = 2, .offset = 0}}},
        {"playlist_get_by_name",
         {Cmd::PlaylistGet{.name = "  road TRIP\t", .limit = 40, .offset = 1}}},
        {"app_info", {Cmd::AppInfo{}}},
        {"app_get_settings", {Cmd::AppGetSettings{}}},
    };
    // SCOPED_TRACE names the golden in any failure from this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        test::expect_golden(std::string("reads/") + c.golden + ".json", read(c.command));
    }

    // After the table, settings get out-of-range and non-finite values, including NaN gain and NaN
    // volume. The fitted golden fixes how app_get_settings reports them.
    settings.crossfade_ms = 12'000;
    settings.eq_gains_db = {15.0f, -20.0f, std::nanf(""), 1.5f, -0.5f};
    settings.preamp_db = -10.0f;
    settings.max_volume = 1.5f;
    settings.volume = std::nanf("");
    settings.theme = "Snow";
    settings.density = "compact";
    settings.output_device = "USB DAC";
    settings.custom_eq_presets = {{"Mine", {1, 2, 3, 4, 5}}};
    test::expect_golden("reads/app_get_settings_fitted.json", read({Cmd::AppGetSettings{}}));
}

TEST_F(ReadExecutor, StatusAndQueueFollowTheContext) {
    // Id 999 has no track row, and current is a position in order, not a list index.
    queue.ids = {2, 999, 1, 5};
    queue.order = {3, 0, 1, 2};
    queue.current = 1;
    queue.shuffle = true;
    queue.repeat = RepeatMode::One;
    settings.volume = 0.8f;
    settings.crossfade_ms = 12'000;
    settings.eq_gains_db = {15.0f, -3.0f, 0.0f, 0.0f, -20.0f};
    settings.shuffle = false;
    db::Track now = *must(db::track_by_id(conn, 2));
    // now_playing points at a local track that outlives every call below; the other playback
    // fields are set here directly.
    ReadContext ctx{.position_ms = 1234,
                    .duration_ms = 3'600'000,
                    .now_playing = &now,
                    .library = conn,
                    .queue = queue,
                    .settings = settings,
                    .player_running = true,
                    .playing = true};
    auto status = execute_read(ctx, {Cmd::PlayerStatus{}});
    ASSERT_TRUE(status);
    test::expect_golden("reads/player_status_playing.json", pretty_text(*status));

    // An id without a row shortens the page's items but not its total.
    auto page = execute_read(ctx, {Cmd::QueueGet{.limit = 3, .offset = 0}});
    ASSERT_TRUE(page);
    test::expect_golden("reads/queue_get.json", pretty_text(*page));

    queue.current = 4; // past the play order
    // With four play-order entries, current 4 is past the end and the reply's index is null.
    // Offset 9 also lies past all four items.
    EXPECT_TRUE((*execute_read(ctx, {Cmd::QueueGet{.limit = 3, .offset = 9}}))["index"].is_null());
}

TEST_F(ReadExecutor, DevicesAreTheOutputsAndTheStoredChoice) {
    settings.output_device = "USB DAC";
    // The list must equal engine::output_device_names in order, while current echoes the stored
    // choice as given.
    auto devices = execute_read(context(), {Cmd::PlayerListDevices{}});
    ASSERT_TRUE(devices);
    Json names = Json::array();
    for (const auto& name : engine::output_device_names())
        names.push_back(name);
    EXPECT_EQ((*devices)["devices"], names);
    EXPECT_EQ((*devices)["current"], "USB DAC");
}

// Not-found refusals carry code -32004, and a command that is not a read gets -32603.
TEST_F(ReadExecutor, Refusals) {
    struct Case {
        AgentCommand command;
        const char* expected;
    } cases[] = {
        {{Cmd::LibraryGetTrack{.id = 12345}}, "error -32004: No track with that id."},
        {{Cmd::PlaylistGet{.limit = 40}}, "error -32004: No playlist matched."},
        {{Cmd::PlaylistGet{.name = "No Such", .limit = 40}}, "error -32004: No playlist matched."},
        // Only the id counts when both are given.
        {{Cmd::PlaylistGet{.id = 77, .name = "Road Trip", .limit = 40}},
         "error -32004: No playlist matched."},
        // ASCII letters match without case, other letters only exactly.
        {{Cmd::PlaylistGet{.name = "\xC3\xBCmlaut mix", .limit = 40}},
         "error -32004: No playlist matched."},
        {{Cmd::PlayerPlay{}}, "error -32603: That command is not a read."},
        {{Cmd::LibrarySetFavorite{.id = 1, .favorite = true}},
         "error -32603: That command is not a read."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.command), c.expected);
    // The non-ASCII letter has the same bytes and only ASCII letters change case, so this matches
    // playlist 2.
    EXPECT_EQ((*execute_read(context(),
                             {Cmd::PlaylistGet{.name = "\xC3\x9CMLAUT MIX", .limit = 40}}))["id"],
              2);
}

TEST_F(ReadExecutor, ALibraryFailureIsTheAgentsInternalError) {
    // Without the table the playlist read fails inside the library and surfaces as -32603 with the
    // generic library message, not the database's own text.
    must(conn.execute_batch("DROP TABLE playlist_tracks;"));
    EXPECT_EQ(read({Cmd::PlaylistGet{.id = 1, .limit = 40}}),
              "error -32603: Fenwa Music couldn't read or write the library.");
}

TEST_F(ReadExecutor, AppInfoListsEveryToolWhateverTheSettings) {
    // The tool list stays complete and in TOOLS order even with destructive agent actions
    // disallowed.
    settings.agent_allow_destructive = false;
    auto info = execute_read(context(), {Cmd::AppInfo{}});
    ASSERT_TRUE(info);
    ASSERT_EQ((*info)["tools"].size(), tools::TOOL_COUNT);
    for (std::size_t i = 0; i < tools::TOOL_COUNT; ++i)
        EXPECT_EQ((*info)["tools"][i], tools::TOOLS[i].name);
}

} // namespace
} // namespace fenwa::agent::dispatch
