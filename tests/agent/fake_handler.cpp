/*
 * Answers each command with a fixed result chosen by its kind. It records the tool name before
 * answering, so tests see every call, failed ones included.
 */
#include "fake_handler.hpp"

#include "agent/dispatch/parser.hpp"

namespace fenwa::test {

using agent::Json;
using C = AgentCommand;

AgentResult<Json> FakeHandler::handle(AgentCommand command) {
    tools.emplace_back(agent::dispatch::tool_name(command));
    if (std::get_if<C::PlayerStatus>(&command.value))
        return Json::object(
            {{"playing", false}, {"title", "Caf\xc3\xa9\t\"1\""}, {"volume", 0.8f}});
    if (auto* c = std::get_if<C::QueueGet>(&command.value))
        return Json::object({{"items", Json::array()}, {"limit", c->limit}, {"offset", c->offset}});
    if (auto* c = std::get_if<C::LibraryGetTrack>(&command.value)) {
        if (c->id == MISSING_ID)
            return std::unexpected(AgentError::not_found("That library item no longer exists."));
        return Json::object({{"id", c->id}, {"title", "Song"}});
    }
    if (auto* c = std::get_if<C::LibrarySearch>(&command.value)) {
        // big_size starts at 0, so BIG_QUERY answers with an empty string until a test sets it.
        if (c->query == BIG_QUERY)
            return Json(std::string(big_size, 'x'));
        return Json::array({1, 2});
    }
    if (std::get_if<C::LibraryStats>(&command.value))
        return Json::object({{"tracks", 3}, {"total_ms", 1e21}});
    if (std::get_if<C::PlaylistList>(&command.value))
        return Json::array();
    if (std::get_if<C::AppGetSettings>(&command.value))
        return Json::object({{"volume", 1.0}});
    if (std::get_if<C::LibraryRemoveTrack>(&command.value))
        return std::unexpected(AgentError::destructive_disabled());
    if (std::get_if<C::PlayerPlay>(&command.value))
        return std::unexpected(AgentError::player_required());
    // Every kind not matched above gets an empty object.
    return Json::object();
}

} // namespace fenwa::test
