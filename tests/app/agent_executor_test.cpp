/*
 * Drives agent tool calls end to end, through the JSON parser and app::execute_agent_command,
 * against the playback fixture. It checks each reply's shape or error text and the state the call
 * leaves behind. The call helper parses a tool name and its arguments into an AgentCommand and
 * runs it on the fixture's app and context; outcome folds the reply into one comparable string.
 * Steps in the first test share one queue and run in order, so each expected reply depends on the
 * earlier steps. Other tests cover the destructive-action guard and its order against the player
 * tick, play-next insertion, seek clamping, loose album names and the side effects of writes.
 */
#include "playback_fixture.hpp"

#include "agent/dispatch/parser.hpp"
#include "app/agent_context.hpp"
#include "app/agent_executor.hpp"
#include "db/playlists.hpp"
#include "db/track_writes.hpp"
#include "eq/params.hpp"
#include "visual/analyser_tap.hpp"
#include "settings/settings.hpp"
#include "ui/theme/theme.hpp"

#include <fmt/format.h>

namespace fenwa::test {
namespace {

using agent::Json;

// Fixture that adds helpers to run a tool call as a client would and to turn the reply into a
// string.
class AgentExecutor : public PlaybackTest {
protected:
    // The tool call as a client sends it, through the parser.
    AgentResult<Json> call(std::string_view tool, Json args = Json::object()) {
        // A tool or argument set the parser rejects fails the test, but the parse error is still
        // returned, so the step's expected text is compared against it.
        auto command = agent::dispatch::parse_tool_call(tool, std::move(args));
        EXPECT_TRUE(command) << tool;
        if (!command)
            return std::unexpected(command.error());
        return app::execute_agent_command(app(), rig.ctx, std::move(*command));
    }

    // "status" for a status reply, the compact JSON of another value, or the error's text.
    std::string outcome(const AgentResult<Json>& reply) {
        if (!reply)
            return "error: " + agent::dispatch::error_message(reply.error());
        // A reply holding both player_running and now is taken as a player status snapshot, whose
        // contents vary, so it collapses to "status".
        if (reply->contains("player_running") && reply->contains("now"))
            return "status";
        return reply->dump();
    }
};

// Runs a fixed script against a queue of A, B and C with destructive actions allowed. Order
// matters because queue lengths and indices carry from step to step.
TEST_F(AgentExecutor, EachOwnKindAnswersStatusOrItsText) {
    auto a = song("A"), b = song("B"), c = song("C");
    ASSERT_TRUE(app::play_tracks(app(), {a, b, c}, a));
    // Allowed so that library_remove_track, library_clear_missing and app_quit run instead of
    // being refused by the guard.
    app().settings.agent_allow_destructive = true;
    const std::string out_of_range = "error: Queue index is out of range.";
    // Queue lengths in the script trace as follows. Three tracks are replaced by c, b, a, and
    // queue_add makes 4, so index 4 is past the end. Removing index 3 leaves 3, so moves touching
    // index 3 and a jump to 3 are out of range, while a move from 0 to 2 and a jump to 1 succeed.
    const struct {
        const char* tool;
        Json args;
        std::string expected;
    } steps[] = {
        {"player_pause", {}, "status"},
        {"player_play", {}, "status"},
        {"player_stop", {}, "status"},
        {"player_play", {}, "status"},
        {"player_next", {}, "status"},
        {"player_previous", {}, "status"},
        {"player_seek", {{"fraction", 0.5}, {"position_ms", 10}}, "status"},
        {"player_seek", {}, "error: Pass position_ms or fraction."},
        {"player_set_device", {{"name", "No Such Output"}},
         "error: That audio output is no longer available. Try Default or reconnect the device."},
        {"player_set_device", {{"name", nullptr}}, R"({"device":null})"},
        {"player_sleep_timer", {{"minutes", 5}}, R"({"minutes":5})"},
        {"player_sleep_timer", {}, R"({"minutes":null})"},
        {"queue_play_tracks", {{"track_ids", Json::array()}}, "error: track_ids is empty."},
        {"queue_play_tracks", {{"track_ids", {a, 999}}},
         "error: One or more tracks are no longer in the library."},
        {"queue_play_tracks", {{"track_ids", {a, b}}, {"start_id", c}},
         "error: start_id must be in track_ids."},
        {"queue_play_tracks", {{"track_ids", {c, b, a}}, {"start_id", b}}, "status"},
        {"queue_add", {{"track_ids", {a}}}, R"({"queue_len":4})"},
        {"queue_add", {{"track_ids", {a, 999}}},
         "error: One or more tracks are no longer in the library."},
        {"queue_remove", {{"index", 4}}, out_of_range},
        {"queue_remove", {{"index", 3}}, R"({"queue_len":3})"},
        {"queue_move", {{"from", 0}, {"to", 3}}, out_of_range},
        {"queue_move", {{"from", 3}, {"to", 0}}, out_of_range},
        {"queue_move", {{"from", 0}, {"to", 2}}, R"({"from":0,"to":2})"},
        {"queue_jump", {{"index", 3}}, out_of_range},
        {"queue_jump", {{"index", 1}}, "status"},
        {"play_album", {{"album", "  "}}, "error: Pass album_key or album."},
        {"play_album", {{"album", "Nothing"}}, "error: No album matched."},
        {"play_album", {{"album_key", "no such key"}}, "error: That album has no playable tracks."},
        {"play_album", {{"album", "album"}, {"artist", "ARTIST"}}, "status"},
        {"play_artist", {{"artist", "Nobody"}}, "error: No tracks for that artist."},
        {"play_artist", {{"artist", "Artist"}}, "status"},
        {"play_genre", {{"genre", "Jazz"}}, "error: No tracks in that genre."},
        {"play_playlist", {{"id", 4242}}, "error: That playlist is empty."},
        {"play_search", {{"query", "zzzz"}}, "error: Nothing matched that search."},
        {"play_search", {{"query", "B"}}, "status"},
        {"play_search", {{"query", "C"}, {"shuffle", true}}, "status"},
        {"shuffle_library", {}, "status"},
        {"queue_clear", {}, R"({"queue_len":0})"},
        {"library_remove_track", {{"id", 999}}, "error: That library item no longer exists."},
        {"library_remove_track", {{"id", c}}, fmt::format(R"({{"removed":{}}})", c)},
        {"library_clear_missing", {}, R"({"removed":0})"},
        {"app_show_window", {}, R"({"shown":true})"},
        {"app_quit", {}, R"({"quit":true})"},
    };
    // Each failure message names the tool and its arguments.
    for (const auto& s : steps)
        EXPECT_EQ(outcome(call(s.tool, s.args)), s.expected) << s.tool << " " << s.args.dump();
}

// player_play on an empty queue is an error; with a filled queue but no current entry, it starts
// the first track.
TEST_F(AgentExecutor, PlayStartsTheQueueOrSaysItIsEmpty) {
    EXPECT_EQ(outcome(call("player_play")), "error: The queue is empty.");
    auto a = song("A"), b = song("B");
    act(Action{Action::EnqueueTracks{{a, b}}});
    // Resetting current leaves the queue filled with nothing selected, which is the case
    // player_play must start from the front.
    app().queue.current.reset();
    EXPECT_EQ(outcome(call("player_play")), "status");
    EXPECT_EQ(now_playing_id(), a);
    EXPECT_TRUE(app().playing);

    // Paused with sound left: resumed, not reloaded (the play count stays).
    ASSERT_TRUE(call("player_pause"));
    EXPECT_FALSE(app().playing);
    ASSERT_TRUE(call("player_play"));
    EXPECT_TRUE(app().playing);
    // One play counted for A shows the second play resumed the paused track rather than loading it
    // again.
    EXPECT_EQ(plays(a), 1u);
}

// Commands refused by the guard must return before the per-command tick, so a finished track does
// not advance; the first allowed command then ticks and moves on.
TEST_F(AgentExecutor, TheGuardComesBeforeTheTick) {
    auto a = song("A", 0.2), b = song("B", 0.2);
    ASSERT_TRUE(app::play_tracks(app(), {a, b}, a));
    // A ends in the output without a frame: only a tick would move on to B.
    for (int i = 0; i < 40; ++i) {
        rig.audio->pull(480);
        rig.advance(10ms);
    }
    ASSERT_FALSE(app().settings.agent_allow_destructive);
    for (const char* tool : {"app_quit", "library_remove_track", "library_clear_missing",
                             "library_clear_play_history", "playlist_delete"}) {
        Json args = Json::object();
        // Only the two tools that name a target get an id. A is used so that a removal that
        // wrongly ran would be visible below.
        if (std::string_view(tool) == "library_remove_track" ||
            std::string_view(tool) == "playlist_delete")
            args["id"] = a;
        auto reply = call(tool, args);
        ASSERT_FALSE(reply) << tool;
        EXPECT_EQ(reply.error(), AgentError::destructive_disabled()) << tool;
    }
    // Still on A, window open and track still in the database: none of the refused calls ran or
    // ticked.
    EXPECT_EQ(now_playing_id(), a);
    EXPECT_FALSE(rig.window->closed);
    EXPECT_TRUE(*db::track_by_id(app().db, a));

    // Any other command ticks first.
    ASSERT_TRUE(call("player_status"));
    // player_status is not destructive, so it ticks first, finds A finished and moves the player
    // on to B.
    EXPECT_EQ(now_playing_id(), b);
}

// With S1 to S4 queued and S2 current, play_next inserts S5, S6 and S7 right after S2, keeping
// their order: S1 S2 S5 S6 S7 S3 S4.
TEST_F(AgentExecutor, PlayNextPutsTheSongsAfterTheCurrentOneInOrder) {
    std::vector<db::TrackId> ids;
    for (int i = 1; i <= 7; ++i)
        ids.push_back(song(fmt::format("S{}", i)));
    ASSERT_TRUE(app::play_tracks(app(), {ids[0], ids[1], ids[2], ids[3]}, ids[1]));
    auto reply = call("queue_add", {{"track_ids", {ids[4], ids[5], ids[6]}}, {"play_next", true}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Json{{"queue_len", 7}}));
    EXPECT_EQ(app().queue.ids, (std::vector<db::TrackId>{ids[0], ids[1], ids[4], ids[5], ids[6],
                                                          ids[2], ids[3]}));

    // Without a current entry, play_next appends.
    act(Action{Action::ClearQueue{}});
    ASSERT_TRUE(call("queue_add", {{"track_ids", {ids[0]}}}));
    // With no current entry there is no position to insert after, so the next play_next add goes
    // to the end.
    app().queue.current.reset();
    ASSERT_TRUE(call("queue_add", {{"track_ids", {ids[5], ids[6]}}, {"play_next", true}}));
    EXPECT_EQ(app().queue.ids, (std::vector<db::TrackId>{ids[0], ids[5], ids[6]}));
}

// Without a playing track, a fraction can't become a position. Against a 2-second track a fraction
// wins over position_ms: 0.5 gives 1000 ms even with 100 passed, and 1.0 gives 2000.
TEST_F(AgentExecutor, SeekByFractionWinsAndIsClamped) {
    EXPECT_EQ(outcome(call("player_seek", {{"fraction", 0.5}})),
              "error: This track has no known duration. Pass position_ms.");
    auto a = song("A", 2.0);
    ASSERT_TRUE(app::play_tracks(app(), {a}, a));
    const struct {
        Json args;
        std::uint64_t position_ms;
    } cases[] = {
        {{{"fraction", 0.5}, {"position_ms", 100}}, 1000},
        {{{"position_ms", 300}}, 300},
        {{{"fraction", 0.0}}, 0},
        {{{"fraction", 1.0}}, 2000},
    };
    for (const auto& c : cases) {
        auto reply = call("player_seek", c.args);
        ASSERT_TRUE(reply) << c.args.dump();
        EXPECT_EQ((*reply)["position_ms"], c.position_ms) << c.args.dump();
    }
    // Values a client can't send through the schema are clamped all the same.
    for (float fraction : {1.7f, -1.0f}) {
        // Built directly as an AgentCommand, bypassing the parser's schema. A fraction of 1.7
        // clamps to the end, 2000 ms, and -1.0 clamps to 0.
        AgentCommand seek{AgentCommand::PlayerSeek{.fraction = fraction}};
        auto reply = app::execute_agent_command(app(), rig.ctx, seek);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["position_ms"], fraction > 1 ? 2000u : 0u);
    }
}

// Seven albums all titled Live by different bands, plus one track with an empty album name.
TEST_F(AgentExecutor, AlbumsAreResolvedFromLooseNames) {
    for (int i = 1; i <= 7; ++i)
        rig.add_track(rig.data / fmt::format("live{}.flac", i), "Song",
                      fmt::format("Band {}", i), "Live");
    rig.add_track(rig.data / "x.flac", "Untitled", "Solo", "");
    auto resolve = [&](std::optional<std::string> key, std::optional<std::string> album,
                       std::optional<std::string> artist) {
        // Returns the resolved key, or the error text with a prefix, so each case compares as one
        // string.
        auto out = app::resolve_album(app(), key, album, artist);
        return out ? *out : "error: " + out.error().text;
    };
    // A given key is returned as is, whatever album and artist say.
    EXPECT_EQ(resolve("given", "Live", std::nullopt), "given");
    // An empty key and a blank album both count as not given.
    EXPECT_EQ(resolve("", "  ", std::nullopt), "error: Pass album_key or album.");
    // The artist is trimmed and matched case-insensitively. The key is the artist, the \x1f
    // character, then the album.
    EXPECT_EQ(resolve(std::nullopt, "Live", "  band 3 "), "Band 3\x1fLive");
    // The name UNKNOWN ALBUM resolves to the track whose album is empty, giving its artist and an
    // empty album part.
    EXPECT_EQ(resolve(std::nullopt, "UNKNOWN ALBUM", std::nullopt), "Solo\x1f");
    EXPECT_EQ(resolve(std::nullopt, "Live", "Band 9"), "error: No album matched.");
    // The trimmed name matches all seven Live albums case-insensitively. The error lists only the
    // first five candidates, each as artist, dash, album.
    EXPECT_EQ(resolve(std::nullopt, " live ", std::nullopt),
              "error: Several albums match; pass album_key. Candidates: Band 1 \u2014 Live; "
              "Band 2 \u2014 Live; Band 3 \u2014 Live; Band 4 \u2014 Live; Band 5 \u2014 Live.");
}

// Checks that tool writes reach the engine, the settings file, the analyser and the theme, and
// that a rejected write changes nothing.
TEST_F(AgentExecutor, WritesChangeThePlayerThroughTheirEffects) {
    auto a = song("A");
    ASSERT_TRUE(app::play_tracks(app(), {a}, a));

    // Volume is given in percent: 50 becomes 0.5 and is also saved to the settings file.
    ASSERT_TRUE(call("player_set_volume", {{"volume", 50}}));
    EXPECT_FLOAT_EQ(app().engine->volume(), 0.5f);
    EXPECT_FLOAT_EQ(settings::load_settings().volume, 0.5f);
    ASSERT_TRUE(call("player_set_volume", {{"muted", true}}));
    // Muting sets the engine volume to 0.
    EXPECT_FLOAT_EQ(app().engine->volume(), 0.0f);
    ASSERT_TRUE(call("player_set_preamp", {{"db", 40}}));
    // A preamp of 40 dB is clamped to 12 dB.
    EXPECT_FLOAT_EQ(app().engine->preamp_db(), 12.0f);
    ASSERT_TRUE(call("player_set_crossfade", {{"ms", 1500}}));
    EXPECT_EQ(app().engine->crossfade, 1500ms);
    ASSERT_TRUE(call("player_set_eq", {{"preset", "bass boost"}}));
    EXPECT_TRUE(app().engine->eq->is_enabled());
    ASSERT_TRUE(call("app_set_settings", {{"visualiser", false}, {"theme", "snow"}}));
    EXPECT_FALSE(app().analyser->enabled);
    EXPECT_EQ(app().theme_colors,
              ui::theme::colors_for("snow", settings::accent_name(app().settings)));

    // A rejected write carries out nothing.
    app().view_rows_dirty = false;
    EXPECT_FALSE(call("player_set_eq", {{"preset", "Nope"}}));
    EXPECT_FALSE(app().view_rows_dirty);

    fs::create_directories(rig.data / "music");
    // Cleared so the counts below see only this call's scan and watcher start.
    rig.journal->clear();
    auto added = call("library_add_folder", {{"path", (rig.data / "music").string()}});
    ASSERT_TRUE(added) << agent::dispatch::error_message(added.error());
    EXPECT_TRUE(app().view_rows_dirty);
    EXPECT_TRUE(app().stats_dirty);
    EXPECT_EQ(rig.journal->count("scan music"), 1u);
    EXPECT_EQ(rig.journal->count("folder_watcher.start"), 1u);

    // A playlist file is opened as if dropped on the window: it waits for its songs' scan.
    write_file(rig.data / "music/mix.m3u8", tone_file(1.0).string() + "\n");
    // The imported playlist waits in pending_playlist_imports under the file's stem, mix.
    ASSERT_TRUE(call("playlist_import", {{"path", (rig.data / "music/mix.m3u8").string()}}));
    ASSERT_EQ(app().pending_playlist_imports.size(), 1u);
    EXPECT_EQ(app().pending_playlist_imports[0].name, "mix");
}

} // namespace
} // namespace fenwa::test
