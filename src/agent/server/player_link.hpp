#pragma once

// How the agent's connection threads reach the player: commands that need the live player
// travel to the UI thread over a bounded channel, each with a one-slot channel for its reply
// and a deadline after which the UI thread refuses it instead of carrying it out.

#include "agent/dispatch/command.hpp"
#include "agent/error.hpp"
#include "agent/json.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"

#include <chrono>
#include <cstddef>
#include <functional>

namespace fenwa::agent::server {

// Room in the request channel that the application core creates.
inline constexpr std::size_t REQUEST_CHANNEL_CAPACITY = 8;
// How long a connection thread waits for room in the request channel.
inline constexpr std::chrono::milliseconds REQUEST_SEND_TIMEOUT{100};
// How long a request stays valid, and how long its sender waits for the reply.
inline constexpr std::chrono::seconds REPLY_DEADLINE{8};

// What the UI thread answers: the tool's JSON value or why it failed.
using AgentReply = AgentResult<Json>;

struct AgentRequest {
    // Room for exactly one reply. A failed send means the asker gave up waiting.
    util::Sender<AgentReply> reply;
    AgentCommand command;
    // The instant of sending plus 8 seconds; a request taken at or after it is refused.
    util::Instant deadline;
};

using AgentRequestSender = util::Sender<AgentRequest>;
using AgentRequestReceiver = util::Receiver<AgentRequest>;

// Both ends of a new request channel with room for 8 requests.
inline std::pair<AgentRequestSender, AgentRequestReceiver> make_request_channel() {
    return util::bounded<AgentRequest>(REQUEST_CHANNEL_CAPACITY);
}

struct PlayerLink {
    AgentRequestSender requests;
    // Asks the GUI toolkit for a frame soon, so the UI thread drains the channel. Called from
    // connection threads.
    std::function<void()> wake;
};

// Sends the command to the player and waits for its answer. Failures of the exchange itself
// are AgentError::Internal: "The player closed." when the request can't be queued within
// 100 ms or the reply channel is dropped unanswered, "The player did not answer in time." after
// 8 seconds.
AgentReply ask_player(const PlayerLink& link, AgentCommand command);

} // namespace fenwa::agent::server
