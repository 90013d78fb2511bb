/*
 * Reads framed JSON-RPC messages from one descriptor and writes each reply, followed by a line
 * feed, to another. run_stdio_proxy looks for a running player once at start. If one is found,
 * run_relay forwards every message to it; otherwise run_offline handles each message in-process
 * against offline state. Both loops return success at end of input and stop at the first read or
 * write error.
 */
#include "agent/server/stdio_proxy.hpp"

#include "agent/buffered_reader.hpp"
#include "agent/command_handler.hpp"
#include "agent/dispatch/offline.hpp"
#include "agent/framing.hpp"
#include "agent/protocol/jsonrpc.hpp"
#include "fsutil/temp_file.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"

#include <span>

#include <unistd.h>

namespace fenwa::agent::server {

namespace {

constexpr std::string_view TARGET = "fenwa_music::agent::server";

IoResult<void> write_reply(int output, std::string text) {
    text.push_back('\n');
    return fsutil::write_all(
        output, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

IoResult<void> run_relay(protocol::BufferedReader& input, int output, const RelayTarget& target) {
    for (;;) {
        auto message = protocol::read_framed_message(input);
        if (!message)
            return std::unexpected(std::move(message.error()));
        if (!*message)
            return {};
        // A failed relay is logged and answered with relay_failure_replies, when it yields any,
        // and the loop goes on, so one failure does not end the session; an empty reply writes
        // nothing.
        auto reply = relay_message(target, **message);
        if (!reply) {
            FENWA_WARN(TARGET, "agent stdio proxy", log::err(reply.error()));
            if (auto failures = relay_failure_replies(**message))
                if (auto written = write_reply(output, std::move(*failures)); !written)
                    return written;
            continue;
        }
        if (*reply)
            if (auto written = write_reply(output, std::move(**reply)); !written)
                return written;
    }
}

IoResult<void> run_offline(protocol::BufferedReader& input, int output) {
    auto state = dispatch::open_offline_state();
    if (!state)
        return std::unexpected(
            IoError::custom(IoError::Kind::Other, dispatch::error_message(state.error())));
    // The destructive-command switch is taken from the saved settings once, before the first
    // message.
    state->allow_destructive = state->settings.agent_allow_destructive;
    OfflineCommand handler(*state);
    for (;;) {
        auto message = protocol::read_framed_message(input);
        if (!message)
            return std::unexpected(std::move(message.error()));
        if (!*message)
            return {};
        if (auto reply = protocol::handle_message(**message, handler))
            if (auto written = write_reply(output, std::move(*reply)); !written)
                return written;
    }
}

} // namespace

AgentResult<Json> offline_command(dispatch::OfflineState& state, AgentCommand command) {
    return dispatch::execute_offline(state, std::move(command));
}

IoResult<void> run_stdio_proxy(int input, int output) {
    // The folders may be missing on a first run; the offline mode creates what it needs.
    (void)paths::ensure_data_dirs();
    protocol::FdSource source(input);
    protocol::BufferedReader reader(source);
    // The player lookup happens only once, so a player started during the session is not used.
    if (auto target = find_running_player())
        return run_relay(reader, output, *target);
    return run_offline(reader, output);
}

IoResult<void> run_stdio_proxy() {
    return run_stdio_proxy(STDIN_FILENO, STDOUT_FILENO);
}

} // namespace fenwa::agent::server
