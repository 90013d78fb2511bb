/*
 * Tests apply_action on a rig holding three songs and a two-song playlist: a table of single
 * actions checks the toast each one leaves and its other effects, and longer tests cover sequences
 * such as history, undo, artwork clearing, tag edits, dialogs and folder removal. The database is
 * pushed into failure with temporary triggers, dropped tables or SQLite length limits so the error
 * paths can be reached. A last test pins playlist_file_stem's rules for turning a playlist name
 * into a file name.
 */
#include "app/library_actions.hpp"

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/view_state.hpp"
#include "db/lists.hpp"
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "error/error.hpp"
#include "paths/paths.hpp"
#include "support/app_rig.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>

namespace fenwa {
namespace {

using ui::ToastKind;

// The one message expected whenever a library read or write fails; several cases compare against
// it whole or as a suffix.
const std::string LIBRARY_SENTENCE =
    "Fenwa Music couldn't save or load your library. Your music files are not affected.";

// Songs a and b share artist Ann and album First; c is by Bo with an album made only of spaces.
// The playlist Road trip holds a then b, in that order.
class LibraryActionsTest : public ::testing::Test {
public:
    void SetUp() override {
        rig.start();
        a = rig.add_track(rig.data / "music" / "a.flac", "Alpha", "Ann", "First");
        b = rig.add_track(rig.data / "music" / "b.flac", "Beta", "Ann", "First");
        c = rig.add_track(rig.data / "music" / "c.flac", "Gamma", "Bo", "  ");
        auto made = db::create_playlist_with_tracks(app().db, "Road trip", std::vector{a, b});
        ASSERT_TRUE(made.has_value());
        playlist = *made;
        // The first frame loads the lists and clears the start-up flags.
        app().view_rows_dirty = true;
        // Without this frame app().tracks would still be empty, and the rating case that reads the
        // loaded rows would see nothing.
        rig.frame();
    }

    app::App& app() { return *rig.app; }
    void run(Action action) { app::apply_action(app(), rig.ctx, std::move(action)); }
    const ui::Toast* last_toast() {
        return app().ui.toasts.empty() ? nullptr : &app().ui.toasts.back();
    }
    // Records a failure when the lookup errors or finds no row, then hands back an empty Track so
    // the caller can go on.
    db::Track row(db::TrackId id) {
        auto r = db::track_by_id(app().db, id);
        EXPECT_TRUE(r && *r);
        return r && *r ? **r : db::Track{};
    }
    // Returns the playlist's song ids in playlist order, or an empty list after recording a
    // failure.
    std::vector<db::TrackId> items() {
        auto ids = app::playlist_item_ids(app().db, playlist);
        EXPECT_TRUE(ids.has_value());
        return ids ? *ids : std::vector<db::TrackId>{};
    }
    // Gives the song a 32-digit artwork hash; the artwork-clearing tests count songs that carry
    // one.
    void give_artwork(db::TrackId id) {
        ASSERT_TRUE(app()
                        .db
                        .execute_batch("UPDATE tracks SET artwork_hash = "
                                       "'0123456789abcdef0123456789abcdef' WHERE id = " +
                                       std::to_string(id))
                        .has_value());
    }
    // A temporary trigger lasts only for this connection and aborts every UPDATE on tracks, so any
    // action that changes a song's row fails from here on.
    void fail_track_updates() {
        ASSERT_TRUE(app()
                        .db
                        .execute_batch("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON tracks "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                        .has_value());
    }

    test::AppRig rig;
    db::TrackId a = 0, b = 0, c = 0;
    db::PlaylistId playlist = 0;
};

// One action on the library, the toast it leaves and what else it changes.
struct ToastCase {
    std::string name;
    // Builds the action from the fixture, so a case can prepare state before returning it.
    std::function<Action(LibraryActionsTest&)> make;
    // When empty, the case expects no toast at all and text is ignored.
    std::optional<ToastKind> kind; // none: no toast
    std::string text;
    // Optional extra expectations, run after the action and the toast checks.
    std::function<void(LibraryActionsTest&)> check = {};
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const ToastCase& k, std::ostream* os) {
    *os << k.name;
}

class ToastTable : public LibraryActionsTest, public ::testing::WithParamInterface<ToastCase> {};

TEST_P(ToastTable, LeavesItsToast) {
    const ToastCase& k = GetParam();
    // Cleared first so a check that the flag is set sees only this action's doing, not the
    // fixture's frame.
    app().view_rows_dirty = false;
    run(k.make(*this));
    if (!k.kind) {
        // gtest evaluates the streamed message only when the expectation fails, so the dereference
        // happens only when a toast exists.
        EXPECT_EQ(last_toast(), nullptr) << last_toast()->message;
    } else {
        ASSERT_NE(last_toast(), nullptr);
        EXPECT_EQ(last_toast()->message, k.text);
        EXPECT_EQ(last_toast()->kind, *k.kind);
    }
    if (k.check)
        k.check(*this);
}

using T = LibraryActionsTest;

// Each case's name field becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Actions, ToastTable,
    ::testing::Values(
        ToastCase{"FavouriteOn", [](T& t) { return Action{Action::ToggleFavourite{t.a}}; },
                  ToastKind::Info, "\u201cAlpha\u201d added to favourites",
                  [](T& t) {
                      EXPECT_TRUE(t.row(t.a).favorite);
                      // The favourite change marks the shown rows for reload.
                      EXPECT_TRUE(t.app().view_rows_dirty);
                  }},
        ToastCase{"FavouriteOfAMissingSongIsSilent",
                  [](T&) { return Action{Action::ToggleFavourite{999}}; }, std::nullopt, "",
                  [](T& t) { EXPECT_FALSE(t.app().view_rows_dirty); }},
        ToastCase{"RatingOfNineIsFive",
                  [](T& t) {
                      // A rating of 9 is above the range and is expected to be stored as 5.
                      return Action{Action::SetRating{t.b, 9}};
                  },
                  std::nullopt, "",
                  [](T& t) {
                      EXPECT_EQ(t.row(t.b).rating, 5);
                      // The clamped value must also reach the rows already loaded in memory, not
                      // only the database.
                      for (const auto& r : t.app().tracks)
                          if (r.id == t.b) {
                              EXPECT_EQ(r.rating, 5);
                          }
                      EXPECT_TRUE(t.app().view_rows_dirty);
                  }},
        ToastCase{"RatingOfAMissingSongFails",
                  [](T&) {
                      // Unlike a favourite on an unknown id, which says nothing, a rating on one
                      // reports the library failure.
                      return Action{Action::SetRating{999, 3}};
                  },
                  ToastKind::Error, LIBRARY_SENTENCE},
        ToastCase{"RemoveFromLibrary",
                  [](T& t) {
                      // The inspector shows c first, so the removal must close it.
                      t.app().ui.inspector_track = t.c;
                      return Action{Action::RemoveFromLibrary{t.c}};
                  },
                  ToastKind::Info, "Removed from your library \u2014 the file itself was kept",
                  [](T& t) {
                      EXPECT_FALSE(t.app().ui.inspector_track.has_value());
                      EXPECT_TRUE(t.app().duplicates_dirty);
                      // The lookup itself succeeds (has_value) but finds no row (empty optional),
                      // so the song is gone while the database is fine.
                      auto r = db::track_by_id(t.app().db, t.c);
                      ASSERT_TRUE(r.has_value());
                      EXPECT_FALSE(r->has_value());
                  }},
        ToastCase{"RemoveMissingCountsOneSong",
                  [](T& t) {
                      // Only c is flagged missing, so the count is 1 and the toast uses the
                      // singular.
                      EXPECT_TRUE(t.app()
                                      .db
                                      .execute_batch("UPDATE tracks SET missing = 1 WHERE id = " +
                                                     std::to_string(t.c))
                                      .has_value());
                      // A selection is set so the action can be seen resetting it to the default.
                      t.app().ui.selection = TableSelection{0, 1, true};
                      return Action{Action::RemoveMissing{}};
                  },
                  ToastKind::Success, "Removed 1 missing song",
                  [](T& t) { EXPECT_EQ(t.app().ui.selection, TableSelection{}); }},
        ToastCase{"ResetPlayCounts",
                  [](T& t) {
                      // Only a and b get plays, so the toast counts the 2 songs changed rather
                      // than all 3.
                      EXPECT_TRUE(t.app()
                                      .db
                                      .execute_batch("UPDATE tracks SET play_count = 2, "
                                                     "last_played = 5 WHERE id <> " +
                                                     std::to_string(t.c))
                                      .has_value());
                      return Action{Action::ResetPlayCounts{}};
                  },
                  ToastKind::Success, "Reset play counts for 2 songs"},
        ToastCase{"EditSongOfAMissingSong", [](T&) { return Action{Action::EditSong{999}}; },
                  ToastKind::Error, "This song is no longer in your library."},
        ToastCase{"EditAlbumWithoutSongs",
                  [](T&) { return Action{Action::EditAlbum{"Nobody\x1fNothing"}}; },
                  ToastKind::Error, "These songs are no longer in your library."},
        ToastCase{"EditAlbumWithABlankTitleSaysUnknownAlbum",
                  [](T&) { return Action{Action::EditAlbum{"Bo\x1f  "}}; }, std::nullopt, "",
                  [](T& t) {
                      // c's album is only spaces, so the editor names it Unknown album.
                      ASSERT_TRUE(t.app().ui.metadata_editor.has_value());
                      EXPECT_EQ(t.app().ui.metadata_editor->subtitle, "Unknown album");
                      EXPECT_EQ(t.app().ui.metadata_editor->heading, "Edit album details");
                  }},
        ToastCase{"EditArtistKeepsTheNameAsSubtitle",
                  [](T&) { return Action{Action::EditArtist{"Ann"}}; }, std::nullopt, "",
                  [](T& t) {
                      ASSERT_TRUE(t.app().ui.metadata_editor.has_value());
                      EXPECT_EQ(t.app().ui.metadata_editor->subtitle, "Ann");
                      EXPECT_EQ(t.app().ui.metadata_editor->heading, "Edit artist details");
                  }},
        ToastCase{"RenameToBlanksIsRefused",
                  [](T& t) {
                      // A name of spaces and a tab counts as no name.
                      return Action{Action::RenamePlaylist{t.playlist, "  \t"}};
                  },
                  ToastKind::Error, "A playlist needs a name."},
        ToastCase{"RenameClosesTheDialog",
                  [](T& t) {
                      // The open dialog carries the playlist id and a draft name; a successful
                      // rename clears the name and stores the trimmed Summer.
                      t.app().ui.playlist_name_dialog = {t.playlist, "x"};
                      return Action{Action::RenamePlaylist{t.playlist, "  Summer "}};
                  },
                  std::nullopt, "",
                  [](T& t) {
                      EXPECT_FALSE(t.app().ui.playlist_name_dialog.name.has_value());
                      auto lists = db::list_playlists(t.app().db);
                      ASSERT_TRUE(lists && lists->size() == 1);
                      EXPECT_EQ(lists->front().name, "Summer");
                  }},
        ToastCase{"DeleteThePlaylistShown",
                  [](T& t) {
                      // The playlist being deleted is the one on screen, so the view must fall
                      // back to the playlists list.
                      ui::navigate(t.app(), View{View::Playlist{t.playlist}});
                      return Action{Action::DeletePlaylist{t.playlist}};
                  },
                  ToastKind::Info, "Playlist deleted",
                  [](T& t) { EXPECT_EQ(t.app().ui.view, View{View::Playlists{}}); }},
        ToastCase{"AddAgainIsAlreadyThere",
                  [](T& t) {
                      // a is already there: the playlist stays a, b and the toast is
                      // informational.
                      return Action{Action::AddToPlaylist{t.playlist, t.a}};
                  },
                  ToastKind::Info, "Already in that playlist",
                  [](T& t) {
                      EXPECT_EQ(t.items(), (std::vector{t.a, t.b}));
                  }},
        ToastCase{"AddOne",
                  [](T& t) {
                      return Action{Action::AddToPlaylist{t.playlist, t.c}};
                  },
                  ToastKind::Success, "Added to playlist",
                  [](T& t) {
                      EXPECT_EQ(t.items(), (std::vector{t.a, t.b, t.c}));
                  }},
        ToastCase{"AddOnlyKnownSongsCountsZero",
                  [](T& t) {
                      // Both songs are already in the playlist, so the count is 0 and the toast is
                      // still a success.
                      return Action{Action::AddTracksToPlaylist{t.playlist, {t.a, t.b}}};
                  },
                  ToastKind::Success, "Added 0 songs to the playlist"},
        ToastCase{"AddOneOfTwo",
                  [](T& t) {
                      // b is present and only c is new, so 1 is added and the toast uses the
                      // singular.
                      return Action{Action::AddTracksToPlaylist{t.playlist, {t.b, t.c}}};
                  },
                  ToastKind::Success, "Added 1 song to the playlist"},
        ToastCase{"MoveAnItem",
                  [](T& t) {
                      // Moving index 0 to 1 turns a, b into b, a.
                      return Action{Action::MovePlaylistItem{t.playlist, 0, 1}};
                  },
                  std::nullopt, "",
                  [](T& t) {
                      EXPECT_EQ(t.items(), (std::vector{t.b, t.a}));
                      EXPECT_TRUE(t.app().view_rows_dirty);
                  }},
        ToastCase{"MoveOutOfRangeFails",
                  [](T& t) {
                      // Index 5 is past the end of a two-item list, so the move fails as a library
                      // error.
                      return Action{Action::MovePlaylistItem{t.playlist, 5, 0}};
                  },
                  ToastKind::Error, LIBRARY_SENTENCE},
        ToastCase{"RemoveFromPlaylistOffersUndo",
                  [](T& t) {
                      // Position 1 does hold b, so it is removed and the undo carries the same
                      // playlist, song and position.
                      return Action{Action::RemoveFromPlaylist{t.playlist, 1, t.b}};
                  },
                  ToastKind::Info, "Removed \u201cBeta\u201d",
                  [](T& t) {
                      EXPECT_EQ(t.items(), (std::vector{t.a}));
                      ASSERT_TRUE(t.last_toast()->undo);
                      EXPECT_EQ(*t.last_toast()->undo,
                                (Action{Action::RestoreToPlaylist{t.playlist, t.b, 1}}));
                  }},
        ToastCase{"RemoveFromPlaylistOfAnotherSongRemovesNothing",
                  [](T& t) {
                      // Position 0 holds a, not the expected b, so the removal is refused and no
                      // undo is offered.
                      return Action{Action::RemoveFromPlaylist{t.playlist, 0, t.b}};
                  },
                  ToastKind::Error,
                  "That song has moved in the playlist, so nothing was removed. Please try "
                  "again.",
                  [](T& t) {
                      EXPECT_EQ(t.items(), (std::vector{t.a, t.b}));
                      EXPECT_FALSE(t.last_toast()->undo);
                  }},
        ToastCase{"RemoveFromPlaylistPastTheEndRemovesNothing",
                  [](T& t) {
                      // Position 2 is past the end of a two-item list, so nothing is removed.
                      return Action{Action::RemoveFromPlaylist{t.playlist, 2, t.b}};
                  },
                  ToastKind::Error,
                  "That song has moved in the playlist, so nothing was removed. Please try "
                  "again.",
                  [](T& t) {
                      EXPECT_EQ(t.items(), (std::vector{t.a, t.b}));
                  }},
        ToastCase{"ExportOfAnEmptyPlaylist",
                  [](T& t) {
                      // value_or(0) keeps the case going even if the playlist could not be made.
                      auto id = db::create_playlist(t.app().db, "Empty");
                      // An empty playlist is refused before any save dialog opens.
                      return Action{Action::ExportPlaylist{id.value_or(0)}};
                  },
                  ToastKind::Error, "That playlist is empty.",
                  [](T& t) { EXPECT_TRUE(t.rig.journal->with_prefix("dialog.save").empty()); }},
        ToastCase{"ExportOfAnUnreadablePlaylistSaysTheLibraryFailed",
                  [](T& t) {
                      // Without the items table the playlist cannot be read, so the library
                      // message is shown and no save dialog opens.
                      EXPECT_TRUE(
                          t.app().db.execute_batch("DROP TABLE playlist_tracks").has_value());
                      return Action{Action::ExportPlaylist{t.playlist}};
                  },
                  ToastKind::Error, LIBRARY_SENTENCE,
                  [](T& t) { EXPECT_TRUE(t.rig.journal->with_prefix("dialog.save").empty()); }},
        ToastCase{"ExportCancelled",
                  [](T& t) { return Action{Action::ExportPlaylist{t.playlist}}; }, std::nullopt, "",
                  [](T& t) {
                      // With no answer queued the fake save dialog cancels; the journal shows the
                      // suggested file name, built from the playlist name plus .m3u8.
                      EXPECT_EQ(t.rig.journal->with_prefix("dialog.save"),
                                std::vector<std::string>{"dialog.save  Road trip.m3u8"});
                  }},
        ToastCase{"ExportWritesTheFile",
                  [](T& t) {
                      // Queues the path the fake save dialog answers with.
                      t.rig.dialogs->saves.push_back(t.rig.data / "out.m3u8");
                      return Action{Action::ExportPlaylist{t.playlist}};
                  },
                  ToastKind::Success, "Playlist saved",
                  [](T& t) {
                      std::ifstream in(t.rig.data / "out.m3u8");
                      std::string text((std::istreambuf_iterator<char>(in)), {});
                      EXPECT_NE(text.find("a.flac"), std::string::npos);
                      // The file lists a before b, following playlist order.
                      EXPECT_LT(text.find("a.flac"), text.find("b.flac"));
                  }},
        ToastCase{"ClearArtworkWhenTheMarkFails",
                  [](T& t) {
                      // a has a cover, but marking it for re-reading fails, so the message carries
                      // the covers prefix, no scan starts and the health figures are still marked
                      // stale.
                      t.give_artwork(t.a);
                      t.fail_track_updates();
                      return Action{Action::ClearArtworkCache{}};
                  },
                  ToastKind::Error, "Couldn't rebuild covers: " + LIBRARY_SENTENCE,
                  [](T& t) {
                      EXPECT_TRUE(t.rig.scans->spawned.empty());
                      EXPECT_TRUE(t.app().health_dirty);
                  }},
        ToastCase{"ClearArtworkWhenTheSongsCantBeListed",
                  [](T& t) {
                      // Statements longer than the mark can't be prepared any more.
                      sqlite3_limit(t.app().db.handle(), SQLITE_LIMIT_SQL_LENGTH, 80);
                      // An 80-byte SQL limit stops the song listing from being prepared, so the
                      // bare library message is shown, with no covers prefix, and no scan starts.
                      return Action{Action::ClearArtworkCache{}};
                  },
                  ToastKind::Error, LIBRARY_SENTENCE,
                  [](T& t) {
                      EXPECT_TRUE(t.rig.scans->spawned.empty());
                      EXPECT_TRUE(t.app().health_dirty);
                  }}),
    [](const ::testing::TestParamInfo<ToastCase>& info) { return info.param.name; });

TEST_F(LibraryActionsTest, FavouriteOfThePlayingSongChangesItsHeartAtOnce) {
    // The playing song is a copy of b's row, so the heart can only change if the action updates
    // this copy too.
    app().now_playing = row(b);
    run(Action{Action::ToggleFavourite{b}});
    EXPECT_TRUE(app().now_playing->favorite);
    run(Action{Action::ToggleFavourite{b}});
    EXPECT_FALSE(app().now_playing->favorite);
    // The second toggle turns the favourite off and words the toast that way.
    EXPECT_EQ(last_toast()->message, "\u201cBeta\u201d removed from favourites");
}

// Back leaves the artist page for Albums, drops the selected song and marks rows for reload. A
// second Back finds nothing to go back to, yet it still marks rows for reload while the view and
// the selection stay.
TEST_F(LibraryActionsTest, BackWalksTheHistoryAndAnEmptyOneStillReloads) {
    run(Action{Action::Navigate{View{View::Albums{}}}});
    run(Action{Action::Navigate{View{View::Artist{"Ann"}}}});
    app().ui.selected_track = a;
    app().view_rows_dirty = false;
    run(Action{Action::Back{}});
    EXPECT_EQ(app().ui.view, View{View::Albums{}});
    EXPECT_FALSE(app().ui.selected_track.has_value());
    EXPECT_TRUE(app().view_rows_dirty);

    app().view_rows_dirty = false;
    app().ui.selected_track = a;
    run(Action{Action::Back{}});
    EXPECT_EQ(app().ui.view, View{View::Albums{}});
    EXPECT_EQ(app().ui.selected_track, a);
    EXPECT_TRUE(app().view_rows_dirty);
}

// Sort choices reach both the UI state and the saved settings, as reloading the settings shows.
// Searching from another view switches to the search page.
TEST_F(LibraryActionsTest, SortAndSearchActionsSetTheirState) {
    run(Action{Action::SetSort{SortColumn::Artist}});
    EXPECT_EQ(app().ui.sort, SortColumn::Artist);
    EXPECT_EQ(app().settings.sort, SortColumn::Artist);
    run(Action{Action::ToggleSortDescending{}});
    EXPECT_TRUE(app().ui.sort_desc);
    EXPECT_TRUE(app().settings.sort_desc);
    Settings saved = settings::load_settings();
    EXPECT_EQ(saved.sort, SortColumn::Artist);
    EXPECT_TRUE(saved.sort_desc);

    run(Action{Action::FocusSearch{}});
    EXPECT_EQ(app().ui.view, View{View::Search{}});
    EXPECT_TRUE(app().ui.focus_search);
    run(Action{Action::Navigate{View{View::Songs{}}}});
    run(Action{Action::SearchFor{"ann"}});
    EXPECT_EQ(app().ui.view, View{View::Search{}});
    EXPECT_EQ(app().ui.search_text, "ann");
    EXPECT_TRUE(app().view_rows_dirty);
}

TEST_F(LibraryActionsTest, SongInfoAndShowInFolder) {
    run(Action{Action::ShowSongInfo{c}});
    EXPECT_EQ(app().ui.inspector_track, c);
    ASSERT_TRUE(app().ui.inspector_row.has_value());
    EXPECT_EQ(app().ui.inspector_row->title, "Gamma");
    run(Action{Action::ShowInFolder{c}});
    // An unknown id opens nothing, so exactly one folder entry is recorded: c's parent.
    run(Action{Action::ShowInFolder{999}});
    EXPECT_EQ(rig.journal->with_prefix("shell.folder"),
              std::vector<std::string>{"shell.folder " + (rig.data / "music").string()});
}

// The undo action is cloned so the toast keeps its own copy. Restoring puts c back into the
// emptied playlist. A position of 7 past the end of a, b appends c, and a restore at 1 inserts c
// even though c is already there, giving a, c, b, c.
TEST_F(LibraryActionsTest, UndoRestoresTheOnlyItemAndClampsAPositionPastTheEnd) {
    auto solo = db::create_playlist_with_tracks(app().db, "Solo", std::vector{c});
    ASSERT_TRUE(solo.has_value());
    run(Action{Action::RemoveFromPlaylist{*solo, 0, c}});
    auto undo = last_toast()->undo->clone();
    EXPECT_EQ(db::playlist_tracks(app().db, *solo)->size(), 0u);
    run(std::move(undo));
    EXPECT_EQ(app::playlist_item_ids(app().db, *solo).value(), std::vector{c});
    EXPECT_EQ(last_toast()->message, "Restored to the playlist");
    EXPECT_EQ(last_toast()->kind, ToastKind::Success);

    run(Action{Action::RestoreToPlaylist{playlist, c, 7}});
    EXPECT_EQ(items(), (std::vector{a, b, c}));
    run(Action{Action::RestoreToPlaylist{playlist, c, 1}});
    EXPECT_EQ(items(), (std::vector{a, c, b, c}));
}

// Both song updates and playlist inserts are made to abort, and the restore must leave a, b
// exactly as before and report the library failure.
TEST_F(LibraryActionsTest, AFailedRestoreChangesNothing) {
    fail_track_updates();
    ASSERT_TRUE(app()
                    .db
                    .execute_batch("CREATE TEMP TRIGGER refuse_items BEFORE INSERT ON "
                                   "playlist_tracks BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .has_value());
    run(Action{Action::RestoreToPlaylist{playlist, c, 0}});
    EXPECT_EQ(last_toast()->kind, ToastKind::Error);
    EXPECT_EQ(last_toast()->message, LIBRARY_SENTENCE);
    EXPECT_EQ(items(), (std::vector{a, b}));
}

// Fills the cover cache with one texture (id 41), its LRU entry, a failed key, an in-flight key
// and the current cover. Clearing frees the texture through the texture fake and empties the LRU,
// failed set and current cover, but leaves the in-flight set as it was. A scan over all three
// songs starts, and only the song with a cover is marked for re-reading.
TEST_F(LibraryActionsTest, ClearingArtworkRescansEverySongAndDropsTheCovers) {
    give_artwork(a);
    const std::string key = "0123456789abcdef0123456789abcdef";
    app().artwork_textures[key] = Texture{41, 2, 2};
    app().artwork_lru = {key};
    app().artwork_failed.insert("ffffffffffffffffffffffffffffffff");
    app().artwork_in_flight.insert("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
    app().cover_key = key;

    run(Action{Action::ClearArtworkCache{}});
    EXPECT_EQ(last_toast()->message, "Artwork cache cleared; rebuilding covers");
    EXPECT_TRUE(app().artwork_textures.empty());
    EXPECT_EQ(rig.textures->freed, std::vector<std::uint64_t>{41});
    EXPECT_TRUE(app().artwork_lru.empty());
    EXPECT_TRUE(app().artwork_failed.empty());
    EXPECT_EQ(app().artwork_in_flight.size(), 1u);
    EXPECT_FALSE(app().cover_key.has_value());
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    EXPECT_EQ(rig.scans->spawned[0].size(), 3u);
    // Only the song with a picture is marked for its tags to be read again.
    auto marked = app().db.query_i64("SELECT COUNT(*) FROM tracks WHERE mtime = -1");
    EXPECT_EQ(marked.value_or(-1), 1);
}

// Renaming the artist shown on screen to Anne moves the view to the new name, updates the playing
// copy of a, clears the palette query, closes the editor and counts both songs.
TEST_F(LibraryActionsTest, SavedDetailsRenameTheShownArtistAndUpdateThePlayingRow) {
    run(Action{Action::Navigate{View{View::Artist{"Ann"}}}});
    app().now_playing = row(a);
    app().last_palette_query = "alp";
    run(Action{Action::EditArtist{"Ann"}});
    MetadataPatch patch;
    patch.artist = "Anne";
    run(Action{Action::SaveTagEdits{{a, b}, patch}});
    EXPECT_FALSE(app().ui.metadata_editor.has_value());
    EXPECT_EQ(app().ui.view, View{View::Artist{"Anne"}});
    EXPECT_EQ(app().now_playing->artist, "Anne");
    EXPECT_TRUE(app().last_palette_query.empty());
    EXPECT_EQ(last_toast()->message, "Updated 2 songs");
}

// With updates refused, the save keeps the editor open with the library message inside it, adds no
// toast and leaves the title as it was.
TEST_F(LibraryActionsTest, AFailedSaveKeepsTheEditorOpenWithTheMessageAndNoToast) {
    run(Action{Action::EditSong{a}});
    ASSERT_TRUE(app().ui.metadata_editor.has_value());
    fail_track_updates();
    MetadataPatch patch;
    patch.title = "Renamed";
    auto toasts = app().ui.toasts.size();
    run(Action{Action::SaveTagEdits{{a}, patch}});
    ASSERT_TRUE(app().ui.metadata_editor.has_value());
    EXPECT_EQ(app().ui.metadata_editor->error, LIBRARY_SENTENCE);
    EXPECT_EQ(app().ui.toasts.size(), toasts);
    EXPECT_EQ(row(a).title, "Alpha");
}

// The fake dialogs answer with queued choices; the journal records the folder dialog's title and
// an empty title for the files dialog. The folder is saved and scanned first, while the file waits
// as a queued root.
TEST_F(LibraryActionsTest, AddFolderAndFilesOpenWhatWasChosen) {
    const auto folder = rig.data / "new music";
    std::filesystem::create_directories(folder);
    const auto song = rig.data / "one.mp3";
    std::ofstream(song) << "not really audio";
    rig.dialogs->folders.push_back(folder);
    run(Action{Action::AddFolder{}});
    rig.dialogs->files.push_back({song});
    run(Action{Action::AddFiles{}});
    EXPECT_EQ(
        rig.journal->with_prefix("dialog."),
        (std::vector<std::string>{"dialog.folder Choose a folder of music", "dialog.files "}));
    auto folders = db::list_folders(app().db);
    ASSERT_TRUE(folders && folders->size() == 1);
    EXPECT_EQ(folders->front().path, folder);
    // The first scan runs the folder; the files wait for it as queued roots.
    ASSERT_FALSE(rig.scans->spawned.empty());
    EXPECT_EQ(rig.scans->spawned.front(), std::vector<std::filesystem::path>{folder});
    EXPECT_EQ(app().queued_scan_roots, std::vector<std::filesystem::path>{song});
}

// With no answers queued every dialog cancels without a toast or a scan. Once dialogs are
// unavailable, their message becomes an error toast, and export reports it as well, making two
// toasts.
TEST_F(LibraryActionsTest, ACancelledDialogIsSilentAndAMissingOneIsTold) {
    for (auto kind : {Action{Action::AddFolder{}}, Action{Action::AddFiles{}},
                      Action{Action::ImportPlaylist{}}})
        run(kind);
    EXPECT_TRUE(app().ui.toasts.empty());
    EXPECT_TRUE(rig.scans->spawned.empty());
    rig.dialogs->unavailable = "No dialog here.";
    run(Action{Action::ImportPlaylist{}});
    ASSERT_NE(last_toast(), nullptr);
    EXPECT_EQ(last_toast()->message, "No dialog here.");
    EXPECT_EQ(last_toast()->kind, ToastKind::Error);
    run(Action{Action::ExportPlaylist{playlist}});
    EXPECT_EQ(app().ui.toasts.size(), 2u);
}

// Removing a watched folder keeps its songs, restarts watching for the rest and reloads rows;
// removing the same id again fails with the library message.
TEST_F(LibraryActionsTest, RemovingAFolderKeepsItsSongsAndWatchesTheRest) {
    auto kept = db::add_folder(app().db, rig.data / "music");
    auto gone = db::add_folder(app().db, rig.data / "old");
    ASSERT_TRUE(kept && gone);
    rig.journal->clear();
    run(Action{Action::RemoveFolder{*gone}});
    EXPECT_EQ(last_toast()->message,
              "Folder no longer watched \u2014 its songs stay in your library");
    EXPECT_TRUE(app().view_rows_dirty);
    auto folders = db::list_folders(app().db);
    ASSERT_TRUE(folders && folders->size() == 1);
    EXPECT_EQ(row(a).title, "Alpha");
    EXPECT_FALSE(rig.journal->with_prefix("folder_watcher.start").empty());
    run(Action{Action::RemoveFolder{*gone}});
    EXPECT_EQ(last_toast()->message, LIBRARY_SENTENCE);
}

TEST(PlaylistFileStem, MakesANameEveryFileSystemTakes) {
    struct Case {
        std::string name;
        std::string stem;
    };
    // Characters not allowed in file names become hyphens, then leading and trailing spaces and
    // dots are trimmed. A result that is empty becomes playlist, and the length is capped at 80
    // characters. For example, "  . Mix: what? .. " loses its ends and has its colon and question
    // mark replaced, giving "Mix- what-".
    const Case cases[] = {
        {"  . Mix: what? .. ", "Mix- what-"},
        {"...", "playlist"},
        {"", "playlist"},
        // Control characters become hyphens before the trim.
        {" \t ", "-"},
        {" \n.x. ", "-.x"},
        {"a/b\\c|d\"e*f<g>h", "a-b-c-d-e-f-g-h"},
        {"tab\there", "tab-here"},
        {"Caf\u00e9 \u2014 night", "Caf\u00e9 \u2014 night"},
        {std::string(100, 'x'), std::string(80, 'x')},
        // Characters, not bytes: 90 two-byte letters give 80 letters.
        {[] {
             // 90 two-byte letters make 180 bytes; the expected stem keeps 80 letters, 160 bytes,
             // so the cap counts characters rather than bytes.
             std::string s;
             for (int i = 0; i < 90; ++i)
                 s += "\u00e9";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 80; ++i)
                 s += "\u00e9";
             return s;
         }()},
    };
    // The input is streamed so a failing case shows which name broke.
    for (const Case& k : cases)
        EXPECT_EQ(app::playlist_file_stem(k.name), k.stem) << k.name;
}

} // namespace
} // namespace fenwa
