/*
 * Checks the Action sum type and the mapping between View and SavedView. It covers cloning of
 * every action that carries data, the fixed tag numbers and names, View equality and debug text,
 * and the round trip to the saved view setting. The list from actions_with_data feeds one loop
 * that clones each entry from a heap copy, frees that copy and compares again, so a clone sharing
 * storage with its source would fail there. The tag table pins a sample of indices plus
 * ACTION_COUNT, so inserting or reordering action kinds shows up as a failure.
 */
#include "app/model/action/action.hpp"
#include "app/model/saved_view.hpp"

#include <gtest/gtest.h>

namespace fenwa {
namespace {

// Builds a patch with three set fields and lyrics explicitly cleared, so a clone must carry both
// the optional values and the cleared state of a Clearable.
MetadataPatch sample_patch() {
    MetadataPatch p;
    p.title = "New title";
    p.genre = "Jazz";
    p.year = 1999u;
    p.lyrics = Clearable<std::string>::cleared();
    return p;
}

// One action of every kind that carries data.
std::vector<Action> actions_with_data() {
    // Each entry uses distinct ids and values, so a clone that swapped or dropped a field would
    // compare unequal. The album key joins artist and album with the \x1f character.
    return {
        {Action::SeekFraction{0.25f}},
        {Action::SeekBy{-15}},
        {Action::SetVolume{0.5f}},
        {Action::SetPreamp{3.0f}},
        {Action::SetMaxVolume{0.9f}},
        {Action::PlayTracks{{1, 2, 3}, 2}},
        {Action::PlayFromIndex{{4, 5, 6}, 1}},
        {Action::ShuffleTracks{{7, 8}}},
        {Action::EnqueueTrack{9}},
        {Action::EnqueueTracks{{10, 11}}},
        {Action::PlayNext{12}},
        {Action::JumpToQueueItem{3}},
        {Action::RemoveQueueItem{4}},
        {Action::MoveQueueItem{1, 5}},
        {Action::ToggleFavourite{13}},
        {Action::Navigate{View{View::Artist{"Björk"}}}},
        {Action::SetSort{SortColumn::Year}},
        {Action::RemoveFolder{14}},
        {Action::ShowInFolder{15}},
        {Action::SetRating{16, 4}},
        {Action::ShowSongInfo{17}},
        {Action::EditSong{18}},
        {Action::EditAlbum{"Artist\x1f"
                           "Album"}},
        {Action::EditArtist{"Artist"}},
        {Action::SaveTagEdits{{19, 20}, sample_patch()}},
        {Action::RemoveFromLibrary{21}},
        {Action::SearchFor{"artist:björk"}},
        {Action::NewPlaylistFromTracks{{22, 23}}},
        {Action::RenamePlaylist{5, "Road trip"}},
        {Action::DeletePlaylist{6}},
        {Action::AddToPlaylist{7, 24}},
        {Action::AddTracksToPlaylist{8, {25, 26}}},
        {Action::RemoveFromPlaylist{9, 2, 27}},
        {Action::RestoreToPlaylist{9, 27, 2}},
        {Action::MovePlaylistItem{10, 0, 3}},
        {Action::ExportPlaylist{11}},
        {Action::SetSleepTimer{30u}},
        {Action::SetOutputDevice{"USB DAC"}},
        {Action::SetFlag{"gapless", true}},
        {Action::SetCrossfade{4000}},
        {Action::SetEqBand{2, -3.5f}},
        {Action::ApplyEqPreset{"Bass boost"}},
        {Action::SetTheme{"snow"}},
        {Action::SetAccent{"mint"}},
        {Action::SetDensity{"compact"}},
        {Action::SaveEqPreset{"Mine"}},
        {Action::DeleteEqPreset{"Mine"}},
        {Action::CopyAgentSetup{3}},
    };
}

// The clone is taken from a heap copy that is then released, so the last comparison runs after the
// source's memory is gone. SCOPED_TRACE names the failing kind inside the loop.
TEST(ActionTest, CloneOfEveryKindWithDataIsEqualAndOwnsItsData) {
    for (const Action& original : actions_with_data()) {
        SCOPED_TRACE(action::name_of(original));
        auto source = std::make_unique<Action>(original);
        Action copy = source->clone();
        EXPECT_EQ(copy, original);
        // The tag is checked apart from value equality, so a clone landing in a different
        // alternative also fails.
        EXPECT_EQ(copy.tag(), original.tag());
        // Releasing the first leaves the clone whole.
        source.reset();
        EXPECT_EQ(copy, original);
    }
}

// The original's list and patch are mutated after cloning. The clone keeping its first contents
// shows the vector and the patch were copied, not shared.
TEST(ActionTest, CloneOfTagEditsOwnsListAndPatch) {
    Action a{Action::SaveTagEdits{{1, 2, 3}, sample_patch()}};
    Action b = a.clone();
    auto* edits = a.get_if<Action::SaveTagEdits>();
    edits->track_ids.push_back(4);
    edits->patch.title = "Changed";
    auto* copy = b.get_if<Action::SaveTagEdits>();
    EXPECT_EQ(copy->track_ids, (std::vector<db::TrackId>{1, 2, 3}));
    EXPECT_EQ(copy->patch.title, std::optional<std::string>("New title"));
    // The cleared lyrics field must stay cleared in the clone, not merely be carried over as some
    // other state.
    EXPECT_TRUE(copy->patch.lyrics.is_clear());
}

// Optional payloads with no value must clone to no value rather than to a default.
TEST(ActionTest, CloneOfAbsentDeviceIsAbsent) {
    Action a{Action::SetOutputDevice{std::nullopt}};
    EXPECT_FALSE(a.clone().get_if<Action::SetOutputDevice>()->device.has_value());
    Action timer{Action::SetSleepTimer{std::nullopt}};
    EXPECT_FALSE(timer.clone().get_if<Action::SetSleepTimer>()->minutes.has_value());
}

// Pins pairs of neighbouring tags; the numbers are positions in the action's alternative list, so
// adding or moving a kind before one of them shifts it and fails here.
TEST(ActionTest, TagsFollowTheFixedOrder) {
    struct Case {
        Action action;
        std::size_t tag;
        std::string_view name;
    };
    const Case cases[] = {
        {{Action::TogglePlay{}}, 0, "TogglePlay"},
        {{Action::SaveQueueAsPlaylist{}}, 23, "SaveQueueAsPlaylist"},
        {{Action::ToggleFavourite{1}}, 24, "ToggleFavourite"},
        {{Action::ImportPlaylist{}}, 56, "ImportPlaylist"},
        {{Action::CloseWindow{}}, 57, "CloseWindow"},
        {{Action::ToggleFullPlayer{}}, 63, "ToggleFullPlayer"},
        {{Action::OpenSettings{}}, 64, "OpenSettings"},
        {{Action::SetSleepTimer{}}, 69, "SetSleepTimer"},
        {{Action::CopyAgentSetup{}}, 83, "CopyAgentSetup"},
        {{Action::ReplaceAgentToken{}}, 85, "ReplaceAgentToken"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.tag(), c.tag) << c.name;
        EXPECT_EQ(action::name_of(c.action), c.name);
    }
    // With 86 kinds, ReplaceAgentToken at index 85 is the last one.
    EXPECT_EQ(action::ACTION_COUNT, 86u);
}

// Equality compares both the alternative and its payload, names case-sensitively. debug_text
// quotes and escapes strings and wraps ids in their type name.
TEST(ViewTest, EqualityAndDebugText) {
    EXPECT_EQ((View{View::Artist{"Abba"}}), (View{View::Artist{"Abba"}}));
    EXPECT_NE((View{View::Artist{"Abba"}}), (View{View::Artist{"ABBA"}}));
    EXPECT_NE((View{View::Artist{"x"}}), (View{View::Genre{"x"}}));
    EXPECT_NE((View{View::Playlist{1}}), (View{View::Playlist{2}}));
    EXPECT_EQ(view::debug_text(View{View::RecentlyAdded{}}), "RecentlyAdded");
    EXPECT_EQ(view::debug_text(View{View::Artist{"A \"B\""}}), "Artist(\"A \\\"B\\\"\")");
    EXPECT_EQ(view::debug_text(View{View::Playlist{42}}), "Playlist(PlaylistId(42))");
    // Search is the last of the 20 view alternatives, at index 19.
    EXPECT_EQ(VIEW_COUNT, 20u);
    EXPECT_EQ((View{View::Search{}}).index(), 19u);
}

// Every View alternative maps to one SavedView: detail pages such as Artist or Playlist save as
// their list page, and Search saves as Songs.
TEST(ViewTest, SavedViewOfEveryView) {
    struct Case {
        View view;
        SavedView saved;
    };
    const Case cases[] = {
        {{View::Songs{}}, SavedView::Songs},
        {{View::Search{}}, SavedView::Songs},
        {{View::Artists{}}, SavedView::Artists},
        {{View::Artist{"a"}}, SavedView::Artists},
        {{View::Albums{}}, SavedView::Albums},
        {{View::Album{"k"}}, SavedView::Albums},
        {{View::Playlists{}}, SavedView::Playlists},
        {{View::Playlist{3}}, SavedView::Playlists},
        {{View::Genres{}}, SavedView::Genres},
        {{View::Genre{"g"}}, SavedView::Genres},
        {{View::Recent{}}, SavedView::Recent},
        {{View::Favorites{}}, SavedView::Favorites},
        {{View::RecentlyAdded{}}, SavedView::RecentlyAdded},
        {{View::MostPlayed{}}, SavedView::MostPlayed},
        {{View::Queue{}}, SavedView::Queue},
        {{View::Settings{}}, SavedView::Settings},
        {{View::AiIntegration{}}, SavedView::AiIntegration},
        {{View::YoutubeDownload{}}, SavedView::YoutubeDownload},
        {{View::Folders{}}, SavedView::Folders},
        {{View::Duplicates{}}, SavedView::Duplicates},
    };
    // Ties the table's length to VIEW_COUNT, so a new view kind must be added here as well.
    ASSERT_EQ(std::size(cases), VIEW_COUNT);
    for (const auto& c : cases)
        EXPECT_EQ(app::saved_view_of(c.view), c.saved) << view::debug_text(c.view);
    // Every saved view opens a page that saves as itself.
    for (std::size_t i = 0; i < settings::SAVED_VIEW_NAMES.size(); ++i) {
        // Casts each index to SavedView, which takes the enum's values to run from 0 in the order
        // of SAVED_VIEW_NAMES. Each one opened with view_of_saved and saved again must give itself
        // back.
        auto saved = static_cast<SavedView>(i);
        EXPECT_EQ(app::saved_view_of(app::view_of_saved(saved)), saved);
    }
}

} // namespace
} // namespace fenwa
