/*
 * Tests the offline dispatcher, which answers agent commands with no player running. The fixture
 * gives each test its own data directory. It can seed library rows straight through the scan
 * writer, save settings, make real audio files and open an OfflineState. Commands then run through
 * execute_offline against that one state object, so a change made by one command is seen by the
 * next. The checks cover restoring the saved queue, which guards refuse a command and in what
 * order, when settings and session are written, rescans that drop deleted files, and playlist
 * import order.
 */
#include "agent/dispatch/offline.hpp"

#include "db/connection.hpp"
#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "settings/session.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

namespace fenwa::agent::dispatch {
namespace {

using Cmd = AgentCommand;
namespace fs = std::filesystem;

// Gives "a value" for a success and the error message for a failure. Comparing this against
// error_message(...) therefore fails readably when a command succeeds that should not.
std::string failure(const AgentResult<Json>& result) {
    return result ? "a value" : error_message(result.error());
}

class Offline : public ::testing::Test {
protected:
    // The per-test data directory; the song folders in later tests are made beneath it.
    test::DataDir data;

    // Rows for songs that need no file: ids 1, 2, 3 with artists A, B, A.
    void add_rows() {
        // Rows are written straight to the library before open_offline_state runs, so the state
        // sees them when it restores the queue.
        auto conn = db::open(paths::library_db_file());
        ASSERT_TRUE(conn);
        // The paths never exist on disk, and these rows are not scanned again unless a test
        // rescans. Title and path_key simply copy the path.
        for (auto [path, artist] : {std::pair{"/m/1.mp3", "A"}, {"/m/2.mp3", "B"}, {"/m/3.mp3", "A"}}) {
            db::ScannedTrack t;
            t.path = path;
            t.path_key = path;
            t.title = path;
            t.artist = artist;
            ASSERT_TRUE(db::upsert_track(*conn, t));
        }
    }

    // ASSERT inside a helper returns only from the helper, so a failed save lets the test go on
    // and fail later.
    void save(Settings settings) { ASSERT_TRUE(settings::save_settings(settings)); }

    OfflineState open() {
        auto state = open_offline_state();
        // EXPECT is used because gtest's ASSERT macros need a function returning void. The error
        // is wrapped again as unexpected so failure() can print its message.
        EXPECT_TRUE(state) << failure(std::unexpected(state.error()));
        return std::move(*state);
    }

    // A one-second song made with ffmpeg.
    fs::path song(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        fs::path file = folder / name;
        // Uses ffmpeg's lavfi sine source for one second of 440 Hz audio. The title tag is set to
        // the file name, so the scanned titles and search results match the names used in the
        // tests.
        test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata",
                      "title=" + name, file.string()});
        return file;
    }
};

// The Session fields read as queue ids, current index, position and a flag. Case one: {1, 99, 2,
// 3} with index 2 points at id 2. Id 99 has no row and is dropped, leaving {1, 2, 3}, and current
// still resolves to id 2. In the case where the current track was deleted, index 1 points at 99.
// Once 99 is dropped there is no current track, rather than the index moving onto another track.
// With remember_session false the saved session is ignored and the queue starts empty.
TEST_F(Offline, RestoresTheSavedQueueAgainstTheTracksThatStillExist) {
    add_rows();
    struct Case {
        const char* name;
        Session session;
        bool remember = true;
        std::vector<std::int64_t> ids;
        std::optional<std::int64_t> current;
    } cases[] = {
        {"deleted ids dropped, current kept", {{1, 99, 2, 3}, 2, 5000, true}, true, {1, 2, 3}, 2},
        {"index past the end", {{3, 1}, 2, 0, false}, true, {3, 1}, std::nullopt},
        {"no index", {{2}, std::nullopt, 0, false}, true, {2}, std::nullopt},
        {"current track deleted", {{1, 99}, 1, 0, false}, true, {1}, std::nullopt},
        {"sessions not remembered", {{1, 2}, 0, 0, false}, false, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        Settings settings = settings::default_settings();
        settings.remember_session = c.remember;
        save(settings);
        ASSERT_TRUE(settings::save_session(c.session));
        OfflineState state = open();
        EXPECT_EQ(state.queue.ids, c.ids) << c.name;
        // valid_current gives a position in play order; order maps it to an index into ids.
        auto current = queue::valid_current(state.queue);
        std::optional<std::int64_t> current_id;
        if (current)
            current_id = state.queue.ids[state.queue.order[*current]];
        EXPECT_EQ(current_id, c.current) << c.name;
        // Every restored id gets its own group key.
        EXPECT_EQ(state.queue.group_keys.size(), c.ids.size()) << c.name;
        // Opening never enables destructive commands, whatever was saved.
        EXPECT_FALSE(state.allow_destructive);
    }
}

TEST_F(Offline, GuardsComeFirstAndReadsAnswerFromTheState) {
    add_rows();
    OfflineState state = open();
    // With destructive commands off, AppQuit reports destructive_disabled rather than
    // player_required, so that guard runs before the player check. Once it is enabled, AppQuit
    // fails on the player and LibraryClearMissing runs offline.
    EXPECT_EQ(failure(execute_offline(state, {Cmd::PlayerPlay{}})),
              error_message(AgentError::player_required()));
    EXPECT_EQ(failure(execute_offline(state, {Cmd::AppQuit{}})),
              error_message(AgentError::destructive_disabled()));
    EXPECT_EQ(failure(execute_offline(state, {Cmd::LibraryClearMissing{}})),
              error_message(AgentError::destructive_disabled()));
    state.allow_destructive = true;
    EXPECT_EQ(failure(execute_offline(state, {Cmd::AppQuit{}})),
              error_message(AgentError::player_required()));
    EXPECT_TRUE(execute_offline(state, {Cmd::LibraryClearMissing{}}));

    // Status is built from the state alone and reports no player and no playback.
    auto status = execute_offline(state, {Cmd::PlayerStatus{}});
    ASSERT_TRUE(status) << failure(status);
    EXPECT_EQ((*status)["player_running"], false);
    EXPECT_EQ((*status)["playing"], false);
}

TEST_F(Offline, WritesSaveTheSettingsAndTheSessionOnlyWhenAsked) {
    add_rows();
    ASSERT_TRUE(settings::save_session({{1, 2}, 1, 7000, true}));
    OfflineState state = open();

    // Volume is given as 40 on a 0 to 100 scale and saved as the fraction 0.4.
    ASSERT_TRUE(execute_offline(state, {Cmd::PlayerSetVolume{.volume = 40.0f}}));
    EXPECT_FLOAT_EQ(settings::load_settings().volume, 0.4f);

    ASSERT_TRUE(execute_offline(state, {Cmd::QueueClear{}}));
    // Clearing writes an empty session with no index, position 0 and the flag false, even though
    // the flag was true before.
    EXPECT_EQ(settings::load_session(), (Session{{}, std::nullopt, 0, false}));

    ASSERT_TRUE(execute_offline(state, {Cmd::QueueAdd{.track_ids = {3, 1}}}));
    EXPECT_EQ(settings::load_session().queue_ids, (std::vector<std::int64_t>{3, 1}));

    // With sessions off, queue edits stay in memory.
    ASSERT_TRUE(execute_offline(state, {Cmd::AppSetSettings{.patch = {{"remember_session", false}}}}));
    ASSERT_TRUE(execute_offline(state, {Cmd::QueueClear{}}));
    // The session still holds {3, 1} from the last add. The settings patch applied to this same
    // state at once and stopped the write.
    EXPECT_EQ(settings::load_session().queue_ids, (std::vector<std::int64_t>{3, 1}));
}

TEST_F(Offline, ARescanDropsDeletedSongsFromTheQueueAndSavesTheSession) {
    const fs::path folder = data / "music";
    song(folder, "kept.flac");
    const fs::path gone = song(folder, "gone.flac");
    OfflineState state = open();
    // Added folders are scanned before the answer.
    ASSERT_TRUE(execute_offline(state, {Cmd::LibraryAddFolder{.path = folder}}));
    auto stats = execute_offline(state, {Cmd::LibraryStats{}});
    ASSERT_TRUE(stats);
    EXPECT_EQ((*stats)["tracks"], 2);

    // "flac" matches both songs because their titles are their file names.
    auto found = execute_offline(state, {Cmd::LibrarySearch{.query = "flac", .limit = 10}});
    ASSERT_TRUE(found);
    std::vector<std::int64_t> ids;
    for (const auto& item : (*found)["items"])
        ids.push_back(item["id"].get<std::int64_t>());
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_TRUE(execute_offline(state, {Cmd::QueueAdd{.track_ids = ids}}));

    fs::remove(gone);
    // The rescan removes the deleted file's row, drops its id from the in-memory queue and saves
    // that queue as the session.
    ASSERT_TRUE(execute_offline(state, {Cmd::LibraryRescan{}}));
    ASSERT_EQ(state.queue.ids.size(), 1u);
    EXPECT_EQ(settings::load_session().queue_ids, state.queue.ids);
    stats = execute_offline(state, {Cmd::LibraryStats{}});
    EXPECT_EQ((*stats)["tracks"], 1);
}

TEST_F(Offline, PlaylistImportKeepsTheEntriesThatReachTheLibraryInFileOrder) {
    const fs::path folder = data / "import";
    const fs::path a = song(folder, "a.flac");
    const fs::path b = song(folder, "b.flac");
    test::write_file(folder / "notes.txt", "not audio");
    // Entries: a relative b.flac, a text file that is not audio, a absolute, then b.flac again.
    // Relative names resolve against the playlist's own folder. The playlist name is the file name
    // without its extension.
    test::write_file(folder / "Road Mix.m3u",
                     "#EXTM3U\nb.flac\nnotes.txt\n" + a.string() + "\nb.flac\n");
    OfflineState state = open();
    auto imported =
        execute_offline(state, {Cmd::PlaylistImport{.path = folder / "Road Mix.m3u"}});
    ASSERT_TRUE(imported) << failure(imported);

    auto lists = execute_offline(state, {Cmd::PlaylistList{.limit = 10}});
    ASSERT_TRUE(lists) << failure(lists);
    ASSERT_EQ((*lists)["items"].size(), 1u);
    EXPECT_EQ((*lists)["items"][0]["name"], "Road Mix");
    auto got = execute_offline(
        state, {Cmd::PlaylistGet{.id = (*lists)["items"][0]["id"].get<std::int64_t>(), .limit = 10}});
    ASSERT_TRUE(got) << failure(got);
    std::vector<std::string> titles;
    for (const auto& item : (*got)["items"])
        titles.push_back(item["title"].get<std::string>());
    // notes.txt never reaches the library and is skipped. The duplicate b.flac stays, and file
    // order is kept.
    EXPECT_EQ(titles, (std::vector<std::string>{"b.flac", "a.flac", "b.flac"}));
}

} // namespace
} // namespace fenwa::agent::dispatch
