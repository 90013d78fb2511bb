/*
 * Tests refresh_library, which reloads the app's library lists for the current view. Song rows
 * follow the UI sort direction. A search runs on its own thread and is picked up later by
 * take_search_rows, and only the newest answer is applied. Playlist rows exist only on a playlist
 * page, and the now-playing row is re-read from the library. A refresh marks queue rows and stats
 * dirty, leaves view rows clean, and shows the unreadable notice once per stretch of failing
 * queries.
 */
#include "app/refresh.hpp"

#include "app/app.hpp"
#include "app/reconcile.hpp"
#include "app/search_rows.hpp"
#include "db/playlists.hpp"
#include "db/scan_writes.hpp"
#include "db/track_writes.hpp"
#include "playback_fixture.hpp"

#include <thread>

namespace fenwa::test {
namespace {

class RefreshTest : public PlaybackTest {
protected:
    // Keeps row order, so the comparisons below also check sorting.
    std::vector<std::string> titles(const std::vector<db::Track>& rows) {
        std::vector<std::string> out;
        for (auto& t : rows)
            out.push_back(t.title);
        return out;
    }
    // Frames of the search answer's pick-up until it has come (the search runs on its thread).
    void answer_search() {
        // Up to 500 passes of 10 ms, about five seconds, before the assertion fails.
        for (int i = 0; i < 500 && app().search_pending; ++i) {
            std::this_thread::sleep_for(10ms);
            app::take_search_rows(app(), rig.ctx);
        }
        ASSERT_FALSE(app().search_pending.has_value());
    }
};

// Sorted descending, the songs view lists Gamma, Beta, Alpha. Blank search text then lists every
// song ascending, even though sort_desc is still set.
TEST_F(RefreshTest, SongsDescendingSearchEmptyAscending) {
    rig.add_track("/m/b.flac", "Beta");
    rig.add_track("/m/a.flac", "Alpha");
    rig.add_track("/m/c.flac", "Gamma");
    app().ui.sort_desc = true;
    app().ui.view = View{View::Songs{}};
    app::refresh_library(app());
    EXPECT_EQ(titles(app().tracks), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    EXPECT_FALSE(app().view_rows_dirty);
    // The view rows are already current, while the queue rows and stats are left to be rebuilt.
    EXPECT_TRUE(app().queue_rows_dirty);
    EXPECT_TRUE(app().stats_dirty);

    app().ui.view = View{View::Search{}};
    app().ui.search_text = "  ";
    app::refresh_library(app());
    EXPECT_EQ(titles(app().tracks), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    app().ui.search_text = "gamma";
    app::refresh_library(app());
    // The rows shown stay until the search thread answers.
    EXPECT_EQ(titles(app().tracks), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    answer_search();
    EXPECT_EQ(titles(app().tracks), (std::vector<std::string>{"Gamma"}));
}

TEST_F(RefreshTest, OnlyTheAnswerToTheNewestSearchIsShown) {
    rig.add_track("/m/a.flac", "Alpha");
    rig.add_track("/m/b.flac", "Beta");
    app().ui.view = View{View::Search{}};
    app().ui.search_text = "alpha";
    app::refresh_library(app());
    // The padded text still matches Beta, and the earlier "alpha" answer is never shown.
    app().ui.search_text = " beta ";
    app::refresh_library(app());
    answer_search();
    EXPECT_EQ(titles(app().tracks), std::vector<std::string>{"Beta"});

    // Left before the answer came: the songs view keeps its rows.
    app().ui.search_text = "alpha";
    app::refresh_library(app());
    app().ui.view = View{View::Songs{}};
    app().ui.search_text.clear();
    app::refresh_library(app());
    answer_search();
    EXPECT_EQ(titles(app().tracks), (std::vector<std::string>{"Alpha", "Beta"}));
}

// On a playlist page the rows go to playlist_tracks and tracks stays empty. Any other view clears
// playlist_tracks.
TEST_F(RefreshTest, PlaylistRowsLiveOnlyOnThePlaylistPage) {
    auto a = rig.add_track("/m/a.flac", "Alpha");
    auto id = db::create_playlist_with_tracks(app().db, "P", std::vector<db::TrackId>{a});
    ASSERT_TRUE(id.has_value());
    app().ui.view = View{View::Playlist{*id}};
    app::refresh_library(app());
    EXPECT_TRUE(app().tracks.empty());
    EXPECT_EQ(titles(app().playlist_tracks), std::vector<std::string>{"Alpha"});
    ASSERT_EQ(app().playlists.size(), 1u);
    app().ui.view = View{View::Favorites{}};
    app::refresh_library(app());
    EXPECT_TRUE(app().playlist_tracks.empty());
}

// B is a favorite, A has one recorded play, and the queue holds B before A. These set the expected
// rows for Favorites, Recent, MostPlayed and Queue.
TEST_F(RefreshTest, ViewTable) {
    auto a = rig.add_track("/m/a.flac", "Alpha", "Ann", "One");
    auto b = rig.add_track("/m/b.flac", "Beta", "Bob", "Two");
    ASSERT_TRUE(db::set_favorite(app().db, b, true));
    ASSERT_TRUE(db::record_play(app().db, a));
    app().queue.ids = {b, a};
    struct Case {
        View view;
        std::vector<std::string> rows;
    };
    // The album key joins the artist and album names around a separator byte. Pages that show no
    // song rows expect none.
    const Case cases[] = {
        {View{View::Songs{}}, {"Alpha", "Beta"}},
        {View{View::Artists{}}, {"Alpha", "Beta"}},
        {View{View::Albums{}}, {"Alpha", "Beta"}},
        {View{View::Playlists{}}, {"Alpha", "Beta"}},
        {View{View::Genres{}}, {"Alpha", "Beta"}},
        {View{View::Recent{}}, {"Alpha"}},
        {View{View::Favorites{}}, {"Beta"}},
        {View{View::RecentlyAdded{}}, {"Alpha", "Beta"}},
        {View{View::MostPlayed{}}, {"Alpha"}},
        {View{View::Queue{}}, {"Beta", "Alpha"}},
        {View{View::Settings{}}, {}},
        {View{View::AiIntegration{}}, {}},
        {View{View::YoutubeDownload{}}, {}},
        {View{View::Folders{}}, {}},
        {View{View::Duplicates{}}, {}},
        {View{View::Artist{"Bob"}}, {"Beta"}},
        {View{View::Album{"Ann\x1f"
                          "One"}},
         {"Alpha"}},
        {View{View::Genre{"None"}}, {}},
        {View{View::Playlist{1}}, {}},
        {View{View::Search{}}, {"Alpha", "Beta"}},
    };
    // Holds the table to one case per view kind, so a new view fails here until it gets a row.
    ASSERT_EQ(std::size(cases), VIEW_COUNT);
    for (const auto& c : cases) {
        app().ui.view = c.view;
        app::refresh_library(app());
        answer_search();
        auto got = titles(app().tracks);
        // Only the members of RecentlyAdded are compared, not their order.
        if (c.view.is<View::RecentlyAdded>())
            std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.rows) << view::debug_text(c.view);
    }
    // No case may raise a toast, including the unreadable notice.
    EXPECT_TRUE(app().ui.toasts.empty());
}

// The song lies under both registered folders yet is listed once.
TEST_F(RefreshTest, NestedFoldersListASongOnce) {
    fs::create_directories(rig.data / "music" / "inner");
    auto file = rig.data / "music" / "inner" / "a.flac";
    rig.add_track(file, "Alpha");
    ASSERT_TRUE(db::add_folder(app().db, rig.data / "music"));
    ASSERT_TRUE(db::add_folder(app().db, rig.data / "music" / "inner"));
    app().ui.view = View{View::Folders{}};
    app::refresh_library(app());
    EXPECT_EQ(app().folders.size(), 2u);
    EXPECT_EQ(titles(app().tracks), std::vector<std::string>{"Alpha"});
}

TEST_F(RefreshTest, FailedQueriesShowTheNoticeOncePerStretch) {
    log::Capture capture;
    // Renaming the table makes every library query fail. Two refreshes give one toast and a log
    // line, and the album list comes back empty.
    ASSERT_TRUE(app().db.execute_batch("ALTER TABLE tracks RENAME TO tracks_away"));
    app::refresh_library(app());
    app::refresh_library(app());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{std::string(app::LIBRARY_UNREADABLE_NOTICE)});
    EXPECT_TRUE(capture.contains({"library query failed"}));
    EXPECT_TRUE(app().albums.empty());

    ASSERT_TRUE(app().db.execute_batch("ALTER TABLE tracks_away RENAME TO tracks"));
    // One successful refresh clears the notice flag, so the next failure toasts again (two
    // toasts).
    app::refresh_library(app());
    EXPECT_FALSE(app().library_notice_shown);
    ASSERT_TRUE(app().db.execute_batch("ALTER TABLE tracks RENAME TO tracks_away"));
    app::refresh_library(app());
    EXPECT_EQ(app().ui.toasts.size(), 2u);
    ASSERT_TRUE(app().db.execute_batch("ALTER TABLE tracks_away RENAME TO tracks"));
}

// An unchanged refresh keeps media_shown. Changing A's artist clears it and updates now_playing.
TEST_F(RefreshTest, NowPlayingRowFollowsTheLibrary) {
    auto a = song("A"), b = song("B");
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 0}}});
    app().media_shown = app::MediaShown{};
    app::refresh_library(app());
    EXPECT_TRUE(app().media_shown.has_value());

    ASSERT_TRUE(app().db.execute_batch("UPDATE tracks SET artist = 'Someone else' WHERE id = " +
                                       std::to_string(a)));
    app::refresh_library(app());
    EXPECT_FALSE(app().media_shown.has_value());
    EXPECT_EQ(app().now_playing->artist, "Someone else");

    // Deleting the playing track stops playback and releases the engine's current player.
    ASSERT_TRUE(db::delete_track(app().db, a));
    app::refresh_library(app());
    EXPECT_FALSE(app().now_playing.has_value());
    EXPECT_FALSE(app().playing);
    EXPECT_FALSE(app().engine->has_current_player());
}

} // namespace
} // namespace fenwa::test
