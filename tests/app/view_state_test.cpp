/*
 * Tests the App's view navigation, toasts, playlist creation, metadata editor and a few helpers,
 * using an AppRig started in SetUp and its controllable clock. Navigation goes through
 * ui::navigate and is checked on the view, the history, the selection and the duplicates list.
 * Toasts are added with notify or push_toast, and they expire when rig.frame runs after
 * rig.advance. view_after_edit and viewport_inner_size are checked as plain functions over tables
 * of cases.
 */
#include "app/view_state.hpp"

#include "app/app.hpp"
#include "db/lists.hpp"
#include "db/playlists.hpp"
#include "support/app_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace fenwa {
namespace {

using namespace std::chrono_literals;

class ViewStateTest : public ::testing::Test {
protected:
    // Every test begins with the app already started on the rig.
    void SetUp() override { rig.start(); }
    test::AppRig rig;
    // Reference to the running App; valid only once SetUp has started the rig.
    app::App& app() { return *rig.app; }
};

// Builds an Artist view. Artist names compare with letter case, as the later tests show.
View artist(std::string name) {
    return View{View::Artist{std::move(name)}};
}

TEST_F(ViewStateTest, SeventeenArtistPagesKeepSixteenThenSongsEmptiesHistory) {
    ui::navigate(app(), View{View::Albums{}});
    for (int i = 0; i < 17; ++i)
        ui::navigate(app(), artist("A" + std::to_string(i)));
    const auto& history = app().ui.view_history;
    // Each navigation pushes the page being left, and history keeps only the newest 16: A0 through
    // A15 here, with A16 on screen.
    ASSERT_EQ(history.size(), 16u);
    // The Albums page and the first artist fell out; the last kept one is the page before.
    EXPECT_EQ(history.front(), artist("A0"));
    EXPECT_EQ(history.back(), artist("A15"));
    EXPECT_EQ(app().ui.view, artist("A16"));
    // Going to Songs empties the history instead of pushing onto it.
    ui::navigate(app(), View{View::Songs{}});
    EXPECT_TRUE(app().ui.view_history.empty());
}

// Navigating to the page already shown changes nothing: history, selection, selected track,
// duplicate groups and view_changed_at all stay as they were.
TEST_F(ViewStateTest, SameViewKeepsHistorySelectionAndDuplicates) {
    ui::navigate(app(), View{View::Duplicates{}});
    ui::navigate(app(), artist("X"));
    app().ui.selection = TableSelection{1, 3, true};
    app().ui.selected_track = 5;
    app().duplicates.push_back(db::DuplicateGroup{});
    auto changed = app().ui.view_changed_at;
    // The clock moves a second, so an unwanted restamp of view_changed_at would show.
    rig.advance(1s);
    ui::navigate(app(), artist("X"));
    EXPECT_EQ(app().ui.view_history.size(), 1u);
    EXPECT_EQ(app().ui.selection, (TableSelection{1, 3, true}));
    EXPECT_EQ(app().ui.selected_track, std::optional<db::TrackId>(5));
    EXPECT_EQ(app().duplicates.size(), 1u);
    EXPECT_EQ(app().ui.view_changed_at, changed);
    // Another letter case is another page.
    ui::navigate(app(), artist("x"));
    // A different page pushes one entry, clears the selection and selected track, and stamps
    // view_changed_at with the current time.
    EXPECT_EQ(app().ui.view_history.size(), 2u);
    EXPECT_EQ(app().ui.selection, TableSelection{});
    EXPECT_FALSE(app().ui.selected_track.has_value());
    EXPECT_EQ(app().ui.view_changed_at, rig.clock.now());
}

// Duplicate groups survive the move onto the Duplicates page and are cleared on the way off it.
TEST_F(ViewStateTest, DuplicateGroupsLiveOnlyOnTheDuplicatesPage) {
    ui::navigate(app(), View{View::Songs{}});
    app().duplicates.push_back(db::DuplicateGroup{});
    ui::navigate(app(), View{View::Duplicates{}});
    EXPECT_EQ(app().duplicates.size(), 1u);
    ui::navigate(app(), View{View::Songs{}});
    EXPECT_TRUE(app().duplicates.empty());
}

// The toast list holds at most four, and a fifth drops the oldest while keeping the order.
TEST_F(ViewStateTest, FifthToastPushesOutTheOldest) {
    for (int i = 1; i <= 5; ++i)
        app::notify(app(), ui::ToastKind::Info, "t" + std::to_string(i));
    ASSERT_EQ(app().ui.toasts.size(), 4u);
    EXPECT_EQ(app().ui.toasts.front().message, "t2");
    EXPECT_EQ(app().ui.toasts.back().message, "t5");
}

// A plain toast lasts 4 s and one with an undo action lasts 9 s. At 3999 ms both show; at 4000 ms
// the plain one goes; the undo one goes at 4000 + 4999 + 1 = 9000 ms.
TEST_F(ViewStateTest, ToastsExpireAtFourSecondsOrNineWithUndo) {
    app::notify(app(), ui::ToastKind::Success, "plain");
    auto undo = ui::Toast::create("undo", rig.clock);
    // Attaching an undo action is what gives this toast the longer life.
    undo.undo = std::make_unique<Action>(Action{Action::RestoreToPlaylist{1, 2, 0}});
    ui::push_toast(app(), std::move(undo));

    rig.advance(3999ms);
    rig.frame();
    EXPECT_EQ(app().ui.toasts.size(), 2u);
    rig.advance(1ms); // exactly at the deadline counts as expired
    rig.frame();
    ASSERT_EQ(app().ui.toasts.size(), 1u);
    EXPECT_EQ(app().ui.toasts.front().message, "undo");
    rig.advance(4999ms);
    rig.frame();
    EXPECT_EQ(app().ui.toasts.size(), 1u);
    rig.advance(1ms);
    rig.frame();
    EXPECT_TRUE(app().ui.toasts.empty());
}

// The creation time lies 10 s ahead, so 5 s later the toast is still not due and stays.
TEST_F(ViewStateTest, ToastMadeAfterNowStays) {
    auto t = ui::Toast::create("later", rig.clock);
    t.created += 10s;
    ui::push_toast(app(), std::move(t));
    rig.advance(5s);
    rig.frame();
    EXPECT_EQ(app().ui.toasts.size(), 1u);
}

// Playlist 1 and Playlist 3 are taken, and the lowercase "playlist 2" doesn't hold the number, so
// the first free name is Playlist 2.
TEST_F(ViewStateTest, NewPlaylistTakesTheFirstFreeNumber) {
    auto id = rig.add_track("/music/a.flac", "A");
    ASSERT_TRUE(db::create_playlist(app().db, "Playlist 1"));
    ASSERT_TRUE(db::create_playlist(app().db, "Playlist 3"));
    ASSERT_TRUE(db::create_playlist(app().db, "playlist 2"));
    app().playlists = *db::list_playlists(app().db);

    // Creating the playlist also opens it, starts the naming dialog with the chosen name and marks
    // the view rows for rebuilding.
    app::create_playlist_with_tracks(app(), {id});
    auto lists = *db::list_playlists(app().db);
    auto made = std::find_if(lists.begin(), lists.end(),
                             [](const auto& p) { return p.name == "Playlist 2"; });
    ASSERT_NE(made, lists.end());
    EXPECT_EQ(made->track_count, 1u);
    EXPECT_EQ(app().ui.view, (View{View::Playlist{made->id}}));
    EXPECT_EQ(app().ui.playlist_name_dialog.playlist_id, made->id);
    EXPECT_EQ(app().ui.playlist_name_dialog.name, std::optional<std::string>("Playlist 2"));
    EXPECT_TRUE(app().view_rows_dirty);

    // An empty list gives Playlist 1, and a lowercase "playlist 1" doesn't take that number
    // either.
    EXPECT_EQ(app::next_playlist_name({}), "Playlist 1");
    std::vector<db::PlaylistSummary> lower{{1, "playlist 1", 0, 0, 0}};
    EXPECT_EQ(app::next_playlist_name(lower), "Playlist 1");
}

// On failure the view stays, one error toast carries the database's sentence, and the naming
// dialog is not opened.
TEST_F(ViewStateTest, FailedPlaylistCreationShowsTheSentenceAndStays) {
    // A song id that is not in the library breaks the playlist item's reference.
    auto before = app().ui.view;
    app::create_playlist_with_tracks(app(), {987654});
    EXPECT_EQ(app().ui.view, before);
    ASSERT_EQ(app().ui.toasts.size(), 1u);
    EXPECT_EQ(app().ui.toasts[0].kind, ui::ToastKind::Error);
    EXPECT_FALSE(app().ui.toasts[0].message.empty());
    EXPECT_FALSE(app().ui.playlist_name_dialog.name.has_value());
}

// Opening the editor closes the inspector, the palette and the shortcuts overlay, and clears the
// selection. Passing nullopt instead shows the fixed error toast.
TEST_F(ViewStateTest, MetadataEditorReplacesOtherOverlaysOrSaysSongsAreGone) {
    app().ui.inspector_track = 3;
    app().ui.palette_open = true;
    app().ui.shortcuts_open = true;
    app().ui.selection = TableSelection{0, 1, false};
    db::Track t;
    t.id = 3;
    t.title = "Song";
    app::open_metadata_editor(app(), ui::palette::MetadataEditor::for_song(t));
    EXPECT_FALSE(app().ui.inspector_track.has_value());
    EXPECT_FALSE(app().ui.palette_open);
    EXPECT_FALSE(app().ui.shortcuts_open);
    EXPECT_EQ(app().ui.selection, TableSelection{});
    ASSERT_TRUE(app().ui.metadata_editor.has_value());
    EXPECT_EQ(app().ui.metadata_editor->track_ids, std::vector<db::TrackId>{3});

    app::open_metadata_editor(app(), std::nullopt);
    ASSERT_EQ(app().ui.toasts.size(), 1u);
    EXPECT_EQ(app().ui.toasts[0].message, "These songs are no longer in your library.");
    EXPECT_EQ(app().ui.toasts[0].kind, ui::ToastKind::Error);
}

TEST_F(ViewStateTest, LoadTrackGivesTheRowOrNothing) {
    auto id = rig.add_track("/music/b.flac", "B");
    // Returns the row for a stored id and nullopt for an id with no row.
    auto row = app::load_track(app().db, id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->title, "B");
    EXPECT_FALSE(app::load_track(app().db, id + 100).has_value());
}

// view_after_edit returns the page to follow an edit, or nullopt to stay. An Artist page follows a
// rename of artist or album_artist only when its name matches exactly and the old track is known.
// An Album page follows album_key, and a Genre page follows even to an empty genre. Songs never
// moves.
TEST(ViewAfterEditTest, Table) {
    db::Track before;
    before.artist = "Old";
    before.album_artist = "Band";
    before.album_key = "Old\x1f"
                       "Album";
    before.genre = "Rock";
    // Copies the base track and applies one change, so each edited track differs from before in a
    // single field.
    auto with = [&](auto change) {
        db::Track t = before;
        change(t);
        return t;
    };
    auto renamed_artist = with([](db::Track& t) { t.artist = "New"; });
    auto renamed_album_artist = with([](db::Track& t) { t.album_artist = "Group"; });
    auto retitled = with([](db::Track& t) { t.title = "Other"; });
    auto rekeyed = with([](db::Track& t) { t.album_key = "k2"; });
    auto regenred = with([](db::Track& t) { t.genre = ""; });

    struct Case {
        View view;
        std::optional<db::Track> before;
        db::Track after;
        std::optional<View> expected;
    };
    const Case cases[] = {
        {artist("Old"), before, renamed_artist, artist("New")},
        {artist("Band"), before, renamed_album_artist, artist("Group")},
        {artist("Old"), before, retitled, std::nullopt},
        {artist("old"), before, renamed_artist, std::nullopt},
        {artist("Old"), std::nullopt, renamed_artist, std::nullopt},
        {View{View::Album{"Old\x1f"
                          "Album"}},
         before, rekeyed, View{View::Album{"k2"}}},
        {View{View::Album{"other"}}, before, rekeyed, std::nullopt},
        {View{View::Genre{"Rock"}}, before, regenred, View{View::Genre{""}}},
        {View{View::Songs{}}, before, renamed_artist, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::view_after_edit(c.view, c.before, c.after), c.expected)
            << view::debug_text(c.view);
}

// A size counts as known only when both sides are finite and above 1. Exactly 1.0, NaN, infinity
// or a missing size all give nullopt.
TEST_F(ViewStateTest, ViewportSizeNeedsTwoFiniteSidesAboveOne) {
    struct Case {
        std::optional<std::pair<float, float>> size;
        bool known;
    };
    const Case cases[] = {
        {std::pair{1280.0f, 800.0f}, true},   {std::pair{1.0f, 800.0f}, false},
        {std::pair{800.0f, 1.0f}, false},     {std::pair{NAN, 800.0f}, false},
        {std::pair{INFINITY, 800.0f}, false}, {std::nullopt, false},
    };
    for (const auto& c : cases) {
        rig.window->size = c.size;
        EXPECT_EQ(app::viewport_inner_size(*app().window).has_value(), c.known);
    }
}

} // namespace
} // namespace fenwa
