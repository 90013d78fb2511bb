/*
 * Makes one round trip to the UI thread: it queues the command with a one-slot reply channel and a
 * deadline, wakes the UI, then blocks up to that deadline for the answer.
 */
#include "agent/server/player_link.hpp"

#include <utility>

namespace fenwa::agent::server {

AgentReply ask_player(const PlayerLink& link, AgentCommand command) {
    // With one slot, the UI thread's single answer never has to wait for room.
    auto [reply_sender, reply_receiver] = util::bounded<AgentReply>(1);
    AgentRequest request{std::move(reply_sender), std::move(command),
                         std::chrono::steady_clock::now() + REPLY_DEADLINE};
    // Connection threads share the link; each sends through a copy of its own.
    AgentRequestSender requests = link.requests;
    // A request channel that stays full for 100 ms is reported the same way as a closed player.
    if (!requests.send_timeout(std::move(request), REQUEST_SEND_TIMEOUT))
        return std::unexpected(AgentError::internal("The player closed."));
    // Waking is optional; without it, the request waits until the UI thread next drains the
    // channel.
    if (link.wake)
        link.wake();
    // The wait starts after sending, so the asker can give up slightly after the request's own
    // deadline has passed.
    auto reply = reply_receiver.recv_timeout(REPLY_DEADLINE);
    if (reply)
        return std::move(*reply);
    // Any other receive failure means the reply sender was dropped unanswered.
    if (reply.error() == util::RecvError::Timeout)
        return std::unexpected(AgentError::internal("The player did not answer in time."));
    return std::unexpected(AgentError::internal("The player closed."));
}

} // namespace fenwa::agent::server
