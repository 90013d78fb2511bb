/*
 * Covers three things: how the agent server follows the agent_enabled setting across frames, how
 * failed starts are retried, and how queued agent requests are drained each frame. sync runs the
 * per-frame server check, and starts counts the fake service's start entries in the journal. send
 * pushes a request with a deadline onto the app's request channel and returns the one-slot
 * receiver its reply arrives on. Every refused request gets the same internal error, REFUSED.
 */
#include "playback_fixture.hpp"

#include "agent/server/player_link.hpp"
#include "app/agent_lifecycle.hpp"

namespace fenwa::test {
namespace {

using agent::server::AgentReply;
using agent::server::AgentRequest;

// Toast text shown when the fake service fails to start.
const char* const START_FAILED = "Couldn't start the AI agent server on this computer.";
const AgentError REFUSED = AgentError::internal("Agent access disabled or request expired.");

class AgentLifecycle : public PlaybackTest {
protected:
    std::size_t starts() { return rig.journal->count("agent.start"); }
    // Counts toasts with exactly this message, to show a failure is announced once.
    std::size_t toasts(std::string_view text) {
        std::size_t n = 0;
        for (const auto& t : app().ui.toasts)
            n += t.message == text;
        return n;
    }
    void sync() { app::sync_agent_server(app(), rig.ctx); }

    // Queues a command as a connection thread would; the reply arrives on the returned end.
    util::Receiver<AgentReply> send(AgentCommand command, util::Instant deadline) {
        // A channel of one slot is enough, since each request gets a single reply.
        auto [reply_tx, reply_rx] = util::bounded<AgentReply>(1);
        EXPECT_TRUE(app().agent_request_sender.try_send(
            AgentRequest{std::move(reply_tx), std::move(command), deadline}));
        return std::move(reply_rx);
    }
    // Eight seconds past now, a deadline that stays in the future for the length of a test.
    util::Instant later() { return rig.clock.now() + std::chrono::seconds(8); }
};

// Nothing starts while disabled. Once enabled, one start picks up the token hint and the
// destructive flag, and later syncs do not start again.
TEST_F(AgentLifecycle, RunsExactlyWhileAgentAccessIsOn) {
    sync();
    EXPECT_EQ(starts(), 0u);
    app().settings.agent_enabled = true;
    app().settings.agent_allow_destructive = true;
    rig.agent->hint = "beef";
    sync();
    EXPECT_EQ(starts(), 1u);
    ASSERT_TRUE(app().agent_server);
    EXPECT_EQ(app().agent_token_hint, "beef");
    EXPECT_TRUE(app().allow_destructive->load());
    sync();
    EXPECT_EQ(starts(), 1u);

    const std::size_t drops = rig.journal->count("drop agent_server");
    app().settings.agent_enabled = false;
    sync();
    EXPECT_FALSE(app().agent_server);
    EXPECT_EQ(rig.journal->count("drop agent_server"), drops + 1);

    // A replaced token drops the server; the next frame starts a new one.
    app().settings.agent_enabled = true;
    sync();
    // Dropping the server by hand leaves it missing, so the next sync starts a third one.
    app().agent_server.reset();
    sync();
    EXPECT_EQ(starts(), 3u);
    EXPECT_TRUE(app().agent_server);
}

// The failure toast appears once. At 29 seconds there is no retry; at 30 seconds the one retry
// succeeds.
TEST_F(AgentLifecycle, AFailedStartIsToldOnceAndTriedAgainAfterThirtySeconds) {
    rig.agent->fail = true;
    app().settings.agent_enabled = true;
    sync();
    EXPECT_EQ(starts(), 1u);
    EXPECT_EQ(toasts(START_FAILED), 1u);
    rig.advance(std::chrono::seconds(29));
    sync();
    EXPECT_EQ(starts(), 1u);
    EXPECT_EQ(toasts(START_FAILED), 1u);
    rig.advance(std::chrono::seconds(1));
    rig.agent->fail = false;
    sync();
    EXPECT_EQ(starts(), 2u);
    EXPECT_TRUE(app().agent_server);

    // Switching off clears a pending wait: switching on again tries at once.
    app().agent_server.reset();
    // A fresh failure sets a new 30-second wait. Switching off and on clears it, so the next sync
    // starts at once, making four starts.
    rig.agent->fail = true;
    sync();
    EXPECT_EQ(starts(), 3u);
    app().settings.agent_enabled = false;
    sync();
    app().settings.agent_enabled = true;
    sync();
    EXPECT_EQ(starts(), 4u);
}

// Twenty requests wait in a 32-slot channel. One drain answers the first 16 in order, each
// queue_add reply one longer than the last, and the next drain answers the other 4.
TEST_F(AgentLifecycle, DrainTakesSixteenAFrameInOrder) {
    app().settings.agent_enabled = true;
    auto a = song("A");
    // A wider channel than the server's, so that more than a frame's share waits at once.
    std::tie(app().agent_request_sender, app().agent_requests) = util::bounded<AgentRequest>(32);
    std::vector<util::Receiver<AgentReply>> replies;
    for (int i = 0; i < 20; ++i)
        replies.push_back(send(AgentCommand{AgentCommand::QueueAdd{.track_ids = {a}}}, later()));

    app::drain_agent_requests(app(), rig.ctx);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        auto reply = replies[i].try_recv();
        ASSERT_EQ(reply.has_value(), i < 16) << i;
        if (reply) {
            EXPECT_EQ(*reply, (agent::Json{{"queue_len", i + 1}}));
        }
    }
    app::drain_agent_requests(app(), rig.ctx);
    for (std::size_t i = 16; i < replies.size(); ++i)
        EXPECT_EQ(*replies[i].try_recv(), (agent::Json{{"queue_len", i + 1}}));
}

TEST_F(AgentLifecycle, ExpiredRequestsAndRequestsWhileOffAreRefusedUnheard) {
    auto a = song("A");
    app().settings.agent_enabled = true;
    const AgentCommand add{AgentCommand::QueueAdd{.track_ids = {a}}};
    // The deadline is exclusive: a request due exactly now counts as expired, while one due a
    // nanosecond later is still answered.
    auto on_time = send(add, rig.clock.now() + std::chrono::nanoseconds(1));
    auto at_deadline = send(add, rig.clock.now());
    auto past = send(add, rig.clock.now() - std::chrono::seconds(1));
    app::drain_agent_requests(app(), rig.ctx);
    EXPECT_EQ(*on_time.try_recv(), (agent::Json{{"queue_len", 1}}));
    EXPECT_EQ(at_deadline.try_recv()->error(), REFUSED);
    EXPECT_EQ(past.try_recv()->error(), REFUSED);

    // With access switched off, even a request with a future deadline is refused. The queue keeps
    // only the one track added on time.
    app().settings.agent_enabled = false;
    auto off = send(add, later());
    app::drain_agent_requests(app(), rig.ctx);
    EXPECT_EQ(off.try_recv()->error(), REFUSED);
    EXPECT_EQ(app().queue.ids.size(), 1u);
}

} // namespace
} // namespace fenwa::test
