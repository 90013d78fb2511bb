/*
 * Drives execute_write against a real library database, an in-memory Queue and default Settings.
 * For each local write tool it checks the JSON reply, the rows changed and the follow-ups
 * reported: the settings, queue and folder flags, the folders to rescan and the playlist files to
 * import. Cases within one test often run in sequence on the same state, so each relies on what
 * the earlier ones left. Path tools are checked against a test home whose Music folder comes from
 * a user-dirs file, and system folders, wrong extensions and paths outside the allowed roots are
 * refused with path_refused errors.
 */
#include "agent/dispatch/write_executor.hpp"

#include "agent/dispatch/playlist_writes.hpp"
#include "agent/dispatch/queue_writes.hpp"
#include "db/connection.hpp"
#include "db/lists.hpp"
#include "db/playlists.hpp"
#include "db/scan_writes.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <sys/stat.h>

namespace fenwa::agent::dispatch {
namespace {

namespace fs = std::filesystem;
using Cmd = AgentCommand;

// The error expected whenever a track, folder or playlist id names nothing, and also for a
// playlist index outside its list.
const AgentError GONE = AgentError::not_found("That library item no longer exists.");
// The error expected when the database itself fails, such as a track id unknown to the library or
// dropped tables.
const AgentError LIBRARY_FAILED =
    AgentError::internal("Fenwa Music couldn't read or write the library.");

// Five tracks under /m (by artist A, B, A, C, C); the fifth is marked missing, the second has
// been played.
class WriteExecutor : public ::testing::Test {
protected:
    test::TempDir dir;
    // Opened during member initialisation after dir, which is declared first, so the database file
    // lives inside the temporary directory.
    db::Connection library = open_library();
    Queue queue;
    Settings settings = settings::default_settings();

    db::Connection open_library() {
        auto c = db::open(dir / "library.db");
        EXPECT_TRUE(c.has_value());
        return std::move(*c);
    }

    void SetUp() override {
        const char* artists[] = {"A", "B", "A", "C", "C"};
        // Each row gets the path /m/<id>.mp3; only track 2 has a play count (3) and a last_played
        // (5), and only track 5 has missing = 1.
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(library.execute_batch(fmt::format(
                "INSERT INTO tracks (id, path, path_key, file_size, mtime, artist, album_key, "
                "date_added, play_count, last_played, missing) "
                "VALUES ({0}, '/m/{0}.mp3', '/m/{0}.mp3', 1, 1, '{1}', '', 1, {2}, {3}, {4})",
                i, artists[i - 1], i == 2 ? 3 : 0, i == 2 ? "5" : "NULL", i == 5 ? 1 : 0)));
    }

    // Wraps the variant in an AgentCommand and runs it on the fixture's own library, queue and
    // settings, which it may change.
    AgentResult<WriteOutcome> run(Cmd::Variant command) {
        return execute_write(library, queue, settings, AgentCommand{std::move(command)});
    }

    std::int64_t count(const std::string& sql) { return *library.query_i64(sql); }

    std::vector<std::int64_t> playlist_ids(std::int64_t playlist) {
        std::vector<std::int64_t> ids;
        auto tracks = db::playlist_tracks(library, playlist);
        for (const auto& t : *tracks)
            ids.push_back(t.id);
        return ids;
    }
};

// Only the listed follow-ups are asked for.
struct Flags {
    bool settings = false, queue = false, folders = false;
};

void expect_flags(const WriteOutcome& out, Flags flags, const std::string& what) {
    EXPECT_EQ(out.settings_changed, flags.settings) << what;
    EXPECT_EQ(out.queue_changed, flags.queue) << what;
    EXPECT_EQ(out.folders_changed, flags.folders) << what;
}

TEST_F(WriteExecutor, RefusesToolsThatAreNoLocalWrite) {
    EXPECT_EQ(run(Cmd::PlayerPlay{}).error(),
              AgentError::internal("player_play is not a local write."));
    EXPECT_EQ(run(Cmd::LibraryStats{}).error(),
              AgentError::internal("library_stats is not a local write."));
}

TEST_F(WriteExecutor, LibraryToolsReplyAndChangeTheLibrary) {
    queue.ids = {1, 5, 2, 5};
    queue.order = {0, 1, 2, 3};
    queue.current = 0;
    struct Case {
        const char* what;
        Cmd::Variant command;
        Json reply;
        Flags flags;
        std::string check_sql;
        std::int64_t check_value;
        std::vector<std::int64_t> queue_after;
    };
    const std::vector<std::int64_t> all{1, 5, 2, 5};
    // The cases run in order on shared state. A rating of 9 is stored as 5, and the second history
    // reset finds nothing left to reset. After track 1 is removed, clearing missing drops track 5,
    // leaving 3 of the 5 rows and a queue of {2}. A second clear removes nothing yet still flags
    // the queue.
    const Case cases[] = {
        {"favourite", Cmd::LibrarySetFavorite{.id = 3, .favorite = true},
         {{"id", 3}, {"favorite", true}}, {}, "SELECT favorite FROM tracks WHERE id = 3", 1, all},
        {"rating above 5", Cmd::LibrarySetRating{.id = 3, .rating = 9},
         {{"id", 3}, {"rating", 5}}, {}, "SELECT rating FROM tracks WHERE id = 3", 5, all},
        {"play history", Cmd::LibraryClearPlayHistory{}, {{"reset", 1}}, {},
         "SELECT count(*) FROM tracks WHERE play_count > 0 OR last_played IS NOT NULL", 0, all},
        {"again", Cmd::LibraryClearPlayHistory{}, {{"reset", 0}}, {},
         "SELECT count(*) FROM tracks WHERE play_count > 0", 0, all},
        {"remove a track", Cmd::LibraryRemoveTrack{.id = 1}, {{"removed", 1}}, {.queue = true},
         "SELECT count(*) FROM tracks WHERE id = 1", 0, {5, 2, 5}},
        {"clear missing", Cmd::LibraryClearMissing{}, {{"removed", 1}}, {.queue = true},
         "SELECT count(*) FROM tracks", 3, {2}},
        {"nothing missing", Cmd::LibraryClearMissing{}, {{"removed", 0}}, {.queue = true},
         "SELECT count(*) FROM tracks", 3, {2}},
    };
    for (const auto& c : cases) {
        auto out = run(c.command);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(out->value, c.reply) << c.what;
        expect_flags(*out, c.flags, c.what);
        EXPECT_FALSE(out->rescan_roots) << c.what;
        EXPECT_FALSE(out->import_paths) << c.what;
        EXPECT_EQ(count(c.check_sql), c.check_value) << c.what;
        // A removed track leaves the queue, each of its entries.
        EXPECT_EQ(queue.ids, c.queue_after) << c.what;
    }

    // Track 99 and folder 7 never existed and track 1 was removed above, so each gives the
    // not-found error.
    for (Cmd::Variant gone : {Cmd::Variant{Cmd::LibrarySetFavorite{.id = 99, .favorite = true}},
                              Cmd::Variant{Cmd::LibrarySetRating{.id = 99, .rating = 1}},
                              Cmd::Variant{Cmd::LibraryRemoveTrack{.id = 1}},
                              Cmd::Variant{Cmd::LibraryRemoveFolder{.id = 7}}})
        EXPECT_EQ(run(gone).error(), GONE) << AgentCommand{gone}.index();
}

TEST_F(WriteExecutor, AddFolderTakesTheCanonicalFolderAndRefusesTheRest) {
    fs::create_directories(dir / "music/sub");
    test::write_file(dir / "music/a.mp3", "x");
    fs::create_directory_symlink(dir / "music", dir / "link");
    // The expected path is the canonical one, with the symlink and the sub/.. step resolved.
    const fs::path real = fs::canonical(dir / "music");

    // link/sub/.. resolves through the symlink to the music folder itself, and that folder is what
    // gets stored and scanned.
    auto first = run(Cmd::LibraryAddFolder{.path = dir / "link/sub/.."});
    ASSERT_TRUE(first);
    const auto id = first->value["id"].get<std::int64_t>();
    EXPECT_EQ(first->value, (Json{{"id", id}, {"path", real.string()}}));
    EXPECT_EQ(first->rescan_roots, std::vector<fs::path>{real});
    expect_flags(*first, {.folders = true}, "add");

    // Watched already: the same row, and still a scan of it.
    auto again = run(Cmd::LibraryAddFolder{.path = real});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value["id"], id);
    EXPECT_EQ(again->rescan_roots, std::vector<fs::path>{real});
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 1);

    // The empty path counts as missing, and /etc/.. resolves to the root, so it is refused as a
    // system folder.
    const struct {
        fs::path path;
        const char* text;
    } refused[] = {
        {dir / "nowhere", "That path does not exist."},
        {"", "That path does not exist."},
        {dir / "music/a.mp3", "That path is not a folder."},
        {"/", "Fenwa Music will not add a system folder to your library."},
        {"/usr/share", "Fenwa Music will not add a system folder to your library."},
        {"/etc/..", "Fenwa Music will not add a system folder to your library."},
    };
    for (const auto& r : refused)
        EXPECT_EQ(run(Cmd::LibraryAddFolder{.path = r.path}).error(),
                  AgentError::path_refused(r.text))
            << r.path;
    // No refusal added a row.
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 1);

    auto removed = run(Cmd::LibraryRemoveFolder{.id = id});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->value, (Json{{"removed", id}}));
    expect_flags(*removed, {.folders = true}, "remove");
    EXPECT_EQ(run(Cmd::LibraryRemoveFolder{.id = id}).error(), GONE);
}

TEST_F(WriteExecutor, RescanAsksForEveryFolderAndLooseFile) {
    // The fixture's tracks are deleted so that neither folders nor loose files exist and rescan
    // has nothing to do.
    ASSERT_TRUE(library.execute_batch("DELETE FROM tracks"));
    EXPECT_EQ(run(Cmd::LibraryRescan{}).error(),
              AgentError::invalid_params("Add a music folder first."));

    ASSERT_TRUE(db::add_folder(library, "/music/b"));
    ASSERT_TRUE(db::add_folder(library, "/music/a"));
    auto folders_only = run(Cmd::LibraryRescan{});
    ASSERT_TRUE(folders_only);
    EXPECT_EQ(folders_only->value, (Json{{"scanning", true}}));
    // The folders were added as b then a but come back as a then b.
    EXPECT_EQ(folders_only->rescan_roots, (std::vector<fs::path>{"/music/a", "/music/b"}));
    expect_flags(*folders_only, {}, "rescan");

    ASSERT_TRUE(library.execute_batch(
        "INSERT INTO tracks (path, path_key, file_size, mtime, album_key, date_added) VALUES "
        "('/music/a/in.mp3', '/music/a/in.mp3', 1, 1, '', 1), "
        "('/loose/x.mp3', '/loose/x.mp3', 1, 1, '', 1)"));
    // A track under /music/a adds no root of its own, while the loose track outside any folder is
    // listed as a file root, ahead of the folders.
    EXPECT_EQ(run(Cmd::LibraryRescan{})->rescan_roots,
              (std::vector<fs::path>{"/loose/x.mp3", "/music/a", "/music/b"}));
}

TEST_F(WriteExecutor, PlaylistToolsReplyAndChangeThePlaylists) {
    // The name is trimmed and duplicate ids are kept, so three tracks are added.
    auto made = run(Cmd::PlaylistCreate{.name = "  Road  ", .track_ids = {3, 1, 3}});
    ASSERT_TRUE(made);
    const auto id = made->value["id"].get<std::int64_t>();
    EXPECT_EQ(made->value, (Json{{"id", id}, {"name", "Road"}, {"added", 3}}));
    expect_flags(*made, {}, "create");
    EXPECT_EQ(playlist_ids(id), (std::vector<std::int64_t>{3, 1, 3}));
    // The same name again is allowed.
    EXPECT_EQ(run(Cmd::PlaylistCreate{.name = "Road"})->value["name"], "Road");

    // Track 1 is already in the playlist, so only 2 and 4 are appended and added is 2.
    EXPECT_EQ(run(Cmd::PlaylistAddTracks{.id = id, .track_ids = {1, 2, 4}})->value,
              (Json{{"added", 2}}));
    EXPECT_EQ(playlist_ids(id), (std::vector<std::int64_t>{3, 1, 3, 2, 4}));
    // Moving index 4 to 0 gives {4, 3, 1, 3, 2}; removing index 1 then leaves {4, 1, 3, 2}.
    EXPECT_EQ(run(Cmd::PlaylistReorder{.id = id, .from = 4, .to = 0})->value,
              (Json{{"from", 4}, {"to", 0}}));
    EXPECT_EQ(run(Cmd::PlaylistRemoveTrack{.id = id, .index = 1})->value,
              (Json{{"removed_index", 1}}));
    EXPECT_EQ(playlist_ids(id), (std::vector<std::int64_t>{4, 1, 3, 2}));
    // Trimming removes the leading U+00A0 as well as the trailing space.
    EXPECT_EQ(run(Cmd::PlaylistRename{.id = id, .name = "\u00a0Night "})->value,
              (Json{{"id", id}, {"name", "Night"}}));
    EXPECT_EQ(run(Cmd::PlaylistDelete{.id = id})->value, (Json{{"deleted", id}}));
    // Deleting the playlist also removes its track rows.
    EXPECT_EQ(count(fmt::format("SELECT count(*) FROM playlist_tracks WHERE playlist_id = {}", id)),
              0);

    // All of these run after the playlist was deleted, yet the blank rename still gets
    // invalid_params, so the name is checked before the playlist is looked up.
    const struct {
        const char* what;
        Cmd::Variant command;
        AgentError error;
    } failures[] = {
        {"rename blank", Cmd::PlaylistRename{.id = id, .name = " \t"},
         AgentError::invalid_params("A playlist needs a name.")},
        {"rename gone", Cmd::PlaylistRename{.id = id, .name = "x"}, GONE},
        {"delete gone", Cmd::PlaylistDelete{.id = id}, GONE},
        {"add to gone", Cmd::PlaylistAddTracks{.id = id, .track_ids = {1}}, GONE},
        {"remove outside", Cmd::PlaylistRemoveTrack{.id = id, .index = 0}, GONE},
        {"reorder outside", Cmd::PlaylistReorder{.id = id, .from = 0, .to = 0}, GONE},
        {"unknown track", Cmd::PlaylistCreate{.name = "Bad", .track_ids = {1, 77}}, LIBRARY_FAILED},
    };
    for (const auto& f : failures)
        EXPECT_EQ(run(f.command).error(), f.error) << f.what;
    // The failed creation left no playlist behind.
    EXPECT_EQ(count("SELECT count(*) FROM playlists WHERE name = 'Bad'"), 0);
}

TEST_F(WriteExecutor, NewPlaylistsTakeTheFirstFreeNumber) {
    EXPECT_EQ(*unique_playlist_name(library, std::nullopt), "Playlist 1");
    ASSERT_TRUE(db::create_playlist(library, "playlist 1"));
    // An existing "playlist 1" in lower case does not take the number, and a blank name counts as
    // no name.
    EXPECT_EQ(*unique_playlist_name(library, "  "), "Playlist 1");
    ASSERT_TRUE(db::create_playlist(library, "Playlist 1"));
    ASSERT_TRUE(db::create_playlist(library, "Playlist 2"));
    ASSERT_TRUE(db::create_playlist(library, "Playlist 4"));
    // With 1, 2 and 4 taken, the first gap, 3, is chosen rather than the number after the highest.
    EXPECT_EQ(*unique_playlist_name(library, std::nullopt), "Playlist 3");
    // A given name is trimmed and used as is.
    EXPECT_EQ(*unique_playlist_name(library, " Mine "), "Mine");

    // The playlists are read first, so a broken library fails even a given name.
    ASSERT_TRUE(library.execute_batch("DROP TABLE playlist_tracks; DROP TABLE playlists"));
    EXPECT_EQ(unique_playlist_name(library, "Mine").error(), LIBRARY_FAILED);
}

TEST_F(WriteExecutor, QueueAndSettingsToolsReportTheirFollowUps) {
    queue.ids = {1, 2, 3, 4};
    queue.order = {0, 1, 2, 3};
    queue.current = 0;
    // play_next inserts the three ids right after the current entry at index 0, giving 7 entries.
    auto added = run(Cmd::QueueAdd{.track_ids = {3, 2, 1}, .play_next = true});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->value, (Json{{"queued", 3}, {"queue_len", 7}}));
    expect_flags(*added, {.queue = true}, "queue_add");
    EXPECT_EQ(queue.ids, (std::vector<std::int64_t>{1, 3, 2, 1, 2, 3, 4}));
    // group_keys are rebuilt for the new ids and match what artist_group_keys computes from the
    // library.
    EXPECT_EQ(queue.group_keys, *artist_group_keys(library, queue.ids));

    auto saved = run(Cmd::QueueSaveAsPlaylist{});
    ASSERT_TRUE(saved);
    expect_flags(*saved, {}, "queue_save_as_playlist");
    // The generated name takes the first free number, as unique_playlist_name would.
    EXPECT_EQ(saved->value["name"], "Playlist 1");

    auto volume = run(Cmd::PlayerSetVolume{.volume = 1.5f});
    ASSERT_TRUE(volume);
    // The volume is divided by 100 before it is stored: 1.5 becomes 0.015.
    EXPECT_FLOAT_EQ(settings.volume, 0.015f);
    expect_flags(*volume, {.settings = true}, "volume");
    // Changing shuffle touches both the settings and the queue order.
    expect_flags(*run(Cmd::PlayerSetShuffle{.on = false}), {.settings = true, .queue = true},
                 "shuffle");
    EXPECT_EQ(run(Cmd::PlayerSetEq{.preset = "Nope"}).error(),
              AgentError::not_found("No EQ preset named 'Nope'."));

    // "muted" sorts before "volume": its fault is the one reported, and nothing changed.
    const Settings before = settings;
    const Queue queue_before = queue;
    EXPECT_EQ(run(Cmd::AppSetSettings{.patch = {{"volume", "x"}, {"muted", 3}, {"shuffle", true}}})
                  .error(),
              AgentError::invalid_params("'muted' must be true or false."));
    EXPECT_EQ(settings, before);
    EXPECT_EQ(queue.order, queue_before.order);
    EXPECT_FALSE(queue.shuffle);

    ASSERT_TRUE(settings.watch_folders);
    auto unwatched = run(Cmd::AppSetSettings{.patch = {{"watch_folders", false}}});
    ASSERT_TRUE(unwatched);
    // Turning watching off raises the folders flag as well as the settings and queue flags.
    expect_flags(*unwatched, {.settings = true, .queue = true, .folders = true}, "patch");
    auto same = run(Cmd::AppSetSettings{.patch = {{"watch_folders", false}}});
    // The same value again leaves folders unflagged, while settings and queue are still reported.
    expect_flags(*same, {.settings = true, .queue = true}, "same patch");
}

// A home folder of the test's own whose Music folder is named in its user-dirs file, and a data
// directory for the exports folder.
class PlaylistFiles : public WriteExecutor {
protected:
    // Holds the environment overrides for the Windows folder variables, each given no value, for
    // the fixture's lifetime.
    std::vector<std::unique_ptr<test::ScopedEnv>> no_windows;
    // Made canonical so that paths built from it compare equal with the resolved paths the
    // executor returns.
    fs::path home = fs::canonical(dir.path()) / "home";
    test::ScopedEnv home_env{"HOME", home.string()};
    test::ScopedEnv config_env{"XDG_CONFIG_HOME", (home / ".config").string()};
    test::DataDir data;
    fs::path music = home / "Musik";
    std::int64_t playlist = 0;

    void SetUp() override {
        WriteExecutor::SetUp();
        for (const char* name :
             {"WINDIR", "SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
            no_windows.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
        // The user-dirs entry names $HOME/Musik, so the Music root is the Musik folder.
        test::write_file(home / ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
        fs::create_directories(music);
        fs::create_directories(home / "elsewhere");
        // A playlist holding track 2 before track 1, the order the export must keep.
        playlist = *db::create_playlist_with_tracks(library, "Mix", std::vector<db::TrackId>{2, 1});
    }
};

TEST_F(PlaylistFiles, ExportWritesIntoTheMusicFolderOnly) {
    auto out = run(Cmd::PlaylistExport{.id = playlist, .path = (music / "mix.m3u8").string()});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->value, (Json{{"path", (music / "mix.m3u8").string()}}));
    expect_flags(*out, {}, "export");
    const std::string text = test::read_file(music / "mix.m3u8");
    EXPECT_LT(text.find("/m/2.mp3"), text.find("/m/1.mp3"));

    const char* NOT_A_ROOT =
        "Playlists can only be saved to Music, Documents, Desktop, Downloads, your library "
        "folders, or Fenwa Music's own exports folder.";
    const struct {
        std::string path;
        std::string text;
    } refused[] = {
        {(home / "elsewhere/mix.m3u8").string(), NOT_A_ROOT},
        {(home / "mix.m3u8").string(), NOT_A_ROOT},
        {"/etc/mix.m3u8", "Fenwa Music will not write a playlist into a system folder."},
        {(music / "mix.txt").string(), "Exported playlists have to end in .m3u or .m3u8."},
        {(music / "none/mix.m3u8").string(),
         "The folder you want to export into does not exist."},
    };
    for (const auto& r : refused)
        EXPECT_EQ(run(Cmd::PlaylistExport{.id = playlist, .path = r.path}).error(),
                  AgentError::path_refused(r.text))
            << r.path;
    // A refusal writes nothing at the refused path.
    EXPECT_FALSE(fs::exists(home / "elsewhere/mix.m3u8"));

    // A bare name goes to the exports folder.
    auto bare = run(Cmd::PlaylistExport{.id = playlist, .path = "bare.m3u"});
    ASSERT_TRUE(bare);
    // The reply gives the full path that the bare name resolved to.
    EXPECT_TRUE(fs::is_regular_file(bare->value["path"].get<std::string>()));

    const AgentError empty = AgentError::invalid_params("That playlist is empty.");
    auto none = *db::create_playlist(library, "None");
    // An empty playlist and an unknown id give the same empty-playlist error, not the not-found
    // one.
    EXPECT_EQ(run(Cmd::PlaylistExport{.id = none, .path = "none.m3u8"}).error(), empty);
    EXPECT_EQ(run(Cmd::PlaylistExport{.id = 4242, .path = "none.m3u8"}).error(), empty);
}

TEST_F(PlaylistFiles, ExportThatCannotWriteIsAnInternalError) {
    test::NoFileOverride as_user;
    // The folder is made read and execute only for its owner, so creating the export file in it
    // fails.
    fs::permissions(music, fs::perms::owner_read | fs::perms::owner_exec);
    auto out = run(Cmd::PlaylistExport{.id = playlist, .path = (music / "mix.m3u8").string()});
    fs::permissions(music, fs::perms::owner_all);
    EXPECT_EQ(out.error(), AgentError::internal("Couldn't write the playlist file."));
    // No partial file is left in the folder.
    EXPECT_TRUE(fs::is_empty(music));
}

TEST_F(PlaylistFiles, ImportChecksTheFileButReadsNothing) {
    test::write_file(music / "Mix.M3U8", "not even a playlist");
    // Unreadable: the check looks only at the name and the kind of file.
    ::chmod((music / "Mix.M3U8").c_str(), 0);
    test::write_file(music / "notes.txt", "");
    test::write_file(music / ".m3u", "");
    test::write_file(music / "list.m3u", "");
    fs::create_directories(music / "folder.m3u");
    // The link makes home/link a second way into the music folder.
    fs::create_directory_symlink(music, home / "link");

    auto out = run(Cmd::PlaylistImport{.path = home / "link/Mix.M3U8"});
    ASSERT_TRUE(out);
    // The reply and import_paths give the canonical path with its case kept, so the upper-case
    // extension is accepted.
    EXPECT_EQ(out->value, (Json{{"imported", (music / "Mix.M3U8").string()}}));
    EXPECT_EQ(out->import_paths, std::vector<fs::path>{music / "Mix.M3U8"});
    expect_flags(*out, {}, "import");
    EXPECT_EQ(run(Cmd::PlaylistImport{.path = music / "list.m3u"})->import_paths,
              std::vector<fs::path>{music / "list.m3u"});

    // A folder named like a playlist is not a playlist file. Under std::filesystem, .m3u alone is
    // a hidden name with no extension, so it is refused as the wrong type.
    const struct {
        fs::path path;
        const char* text;
    } refused[] = {
        {music / "gone.m3u", "That path does not exist."},
        {music / "folder.m3u", "That playlist file does not exist."},
        {music / "notes.txt", "Playlists have to be .m3u or .m3u8 files."},
        {music / ".m3u", "Playlists have to be .m3u or .m3u8 files."},
    };
    for (const auto& r : refused)
        EXPECT_EQ(run(Cmd::PlaylistImport{.path = r.path}).error(), AgentError::path_refused(r.text))
            << r.path;
}

} // namespace
} // namespace fenwa::agent::dispatch
