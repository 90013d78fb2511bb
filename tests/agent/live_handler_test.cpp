/*
 * Tests handle_command and ask_player against a real library file created in each test's data
 * directory. Library reads are served from the database, while player commands go over a request
 * channel to a test thread that plays the player. The fixture's stop and allow_destructive flags
 * and its optional PlayerLink are passed into every call, so changing one between calls changes
 * the next result. Refusals are checked for stopping, disabled destructive tools, a missing
 * player, an unopenable library, and a failed or full channel.
 */
#include "agent/server/live_handler.hpp"

#include "db/connection.hpp"
#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fenwa::agent::server {
namespace {

using namespace std::chrono_literals;
using Cmd = AgentCommand;
using Clock = std::chrono::steady_clock;

std::string failure(const AgentReply& reply) {
    // Turns a reply into text for assertions: its error message, or "a value" on success.
    return reply ? "a value" : dispatch::error_message(reply.error());
}

// A library file in the data directory with one song, "Hello" by "Band".
void make_library() {
    auto conn = db::open(paths::library_db_file());
    // An ASSERT here returns only from this helper, not from the test that called it.
    ASSERT_TRUE(conn);
    db::ScannedTrack t;
    t.path = "/music/hello.mp3";
    t.path_key = t.path.string();
    t.title = "Hello";
    t.artist = "Band";
    ASSERT_TRUE(db::upsert_track(*conn, t));
}

class LiveHandler : public ::testing::Test {
protected:
    test::DataDir data;
    std::atomic<bool> stop{false};
    std::atomic<bool> allow_destructive{false};
    // Empty until link_player runs; handle then passes no player, which is the no-player case.
    std::optional<PlayerLink> player;
    AgentRequestReceiver requests;
    // Counts the calls of the wake callback handed to the PlayerLink.
    std::atomic<int> wakes{0};

    void SetUp() override { make_library(); }

    void link_player() {
        auto [sender, receiver] = make_request_channel();
        // The fixture keeps the receiving end so a test thread can take requests from it and
        // answer as the player.
        requests = std::move(receiver);
        player = PlayerLink{std::move(sender), [this] { ++wakes; }};
    }

    AgentReply handle(AgentCommand command) {
        return handle_command({stop, allow_destructive, player}, std::move(command));
    }
};

TEST_F(LiveHandler, LibraryReadsAreAnsweredWithoutThePlayer) {
    link_player();
    // Even with a player linked, a library search goes to the database: the channel stays empty
    // and the player is never woken.
    auto found = handle({Cmd::LibrarySearch{.query = "hello", .limit = 10}});
    ASSERT_TRUE(found) << failure(found);
    EXPECT_NE(found->dump().find("\"Hello\""), std::string::npos) << found->dump();
    EXPECT_EQ(requests.size(), 0u);
    EXPECT_EQ(wakes.load(), 0);

    auto info = handle({Cmd::AppInfo{}});
    ASSERT_TRUE(info);
    // player_running is true here because a PlayerLink exists, and false in the test below where
    // none does.
    EXPECT_EQ((*info)["player_running"], true);
}

TEST_F(LiveHandler, WithoutAPlayerOnlyTheLiveReadsAnswer) {
    auto info = handle({Cmd::AppInfo{}});
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["player_running"], false);
    // Status, queue, pause and settings all need the live player, so each fails with
    // player_required when none is linked.
    for (AgentCommand command : {Cmd{Cmd::PlayerStatus{}}, Cmd{Cmd::QueueGet{}},
                                 Cmd{Cmd::PlayerPause{}}, Cmd{Cmd::AppGetSettings{}}}) {
        auto reply = handle(command);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), AgentError::player_required());
    }
}

TEST_F(LiveHandler, StoppingRefusesEvenReads) {
    link_player();
    // Once stop is set, library reads are refused as well as player commands, and nothing reaches
    // the channel.
    stop = true;
    for (AgentCommand command : {Cmd{Cmd::LibraryStats{}}, Cmd{Cmd::PlayerStatus{}}}) {
        auto reply = handle(command);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), AgentError::internal("Agent integration was disabled."));
    }
    EXPECT_EQ(requests.size(), 0u);
}

TEST_F(LiveHandler, DestructiveToolsWaitForTheSwitchWhichAppliesToTheNextCall) {
    link_player();
    // With the switch off, the destructive command is refused before any request is queued.
    auto refused = handle({Cmd::LibraryClearMissing{}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AgentError::destructive_disabled());
    EXPECT_EQ(requests.size(), 0u);

    allow_destructive = true;
    // Stands in for the UI thread: it takes one request within five seconds and replies, and the
    // jthread joins when the test body ends.
    std::jthread ui([this] {
        auto request = requests.recv_timeout(5s);
        ASSERT_TRUE(request);
        EXPECT_TRUE(std::holds_alternative<Cmd::LibraryClearMissing>(request->command.value));
        (void)request->reply.send(Json{{"removed", 0}});
    });
    auto passed = handle({Cmd::LibraryClearMissing{}});
    ASSERT_TRUE(passed) << failure(passed);
    EXPECT_EQ((*passed)["removed"], 0);
}

TEST_F(LiveHandler, ALibraryThatCannotBeOpenedIsReported) {
    std::filesystem::remove(paths::library_db_file());
    // A directory at the library's path makes opening it fail.
    std::filesystem::create_directory(paths::library_db_file());
    auto reply = handle({Cmd::LibraryStats{}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), AgentError::internal("Couldn't open the library."));
}

TEST_F(LiveHandler, ThePlayerAnswersWithinTheDeadlineAndIsWokenOnce) {
    link_player();
    // Written by the ui thread and read only after the join below.
    util::Instant deadline;
    std::jthread ui([&] {
        auto request = requests.recv_timeout(5s);
        ASSERT_TRUE(request);
        deadline = request->deadline;
        (void)request->reply.send(std::unexpected(AgentError::not_found("No such song.")));
    });
    auto before = Clock::now();
    auto reply = handle({Cmd::PlayerStatus{}});
    ui.join();
    EXPECT_EQ(failure(reply), "No such song.");
    EXPECT_EQ(wakes.load(), 1);
    // The request's deadline lies eight seconds after the call, checked from both sides: no
    // earlier than before the call and no later than after it.
    EXPECT_GE(deadline, before + 8s);
    EXPECT_LE(deadline, Clock::now() + 8s);
}

TEST(AskPlayer, FailedExchangesAreReportedAsThePlayerClosing) {
    struct Case {
        const char* name;
        // Prepares the channel's receiving end; returns what the player side keeps alive.
        std::function<void(AgentRequestReceiver&)> player;
        std::chrono::milliseconds at_least;
    };
    // A vanished receiving end and a reply end dropped without an answer both give the same
    // "player closed" error.
    const std::vector<Case> cases = {
        {"receiving end gone", [](AgentRequestReceiver& r) { r = {}; }, 0ms},
        {"reply dropped unanswered",
         [](AgentRequestReceiver& r) {
             // The copy of r lives on in a detached thread that takes the request and discards it,
             // so its reply end is dropped unanswered.
             std::thread([r]() mutable { (void)r.recv_timeout(5s); }).detach();
         },
         0ms},
    };
    for (const auto& c : cases) {
        auto [sender, receiver] = make_request_channel();
        c.player(receiver);
        auto reply = ask_player({sender, {}}, {Cmd::PlayerStatus{}});
        EXPECT_EQ(failure(reply), "The player closed.") << c.name;
    }
}

TEST(AskPlayer, AFullChannelIsGivenUpAfterATenthOfASecond) {
    auto [sender, receiver] = make_request_channel();
    // Filling the channel to REQUEST_CHANNEL_CAPACITY leaves no room for the next request.
    for (std::size_t i = 0; i < REQUEST_CHANNEL_CAPACITY; ++i)
        ASSERT_TRUE(sender.try_send(AgentRequest{{}, {Cmd::PlayerStatus{}}, Clock::now()}));
    auto before = Clock::now();
    auto reply = ask_player({sender, {}}, {Cmd::PlayerStatus{}});
    auto took = Clock::now() - before;
    EXPECT_EQ(failure(reply), "The player closed.");
    // ask_player waits at least 100 ms for room before giving up, and the requests already queued
    // are left untouched.
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(receiver.size(), REQUEST_CHANNEL_CAPACITY);
}

} // namespace
} // namespace fenwa::agent::server
