/*
 * Builds the JSON-RPC reply strings and carries out tools/call. success_response serializes
 * through a CappedWriter, so an oversized result becomes an error reply rather than an oversized
 * message, while error_response serializes directly. call_tool parses the tool name and arguments
 * into a command, runs it through the handler and wraps the outcome with tool_result.
 */
#include "agent/protocol/replies.hpp"

#include "agent/dispatch/parser.hpp"
#include "agent/protocol/capped_writer.hpp"

namespace fenwa::agent::protocol {

std::string success_response(const Json& id, Json result) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply["result"] = std::move(result);
    CappedWriter writer;
    // On overflow the result is dropped and the same id gets -32603 instead. Any effects of the
    // command remain.
    if (!write_json_capped(writer, reply))
        return error_response(id, -32603,
                              "Result exceeds the transport limit. Use a smaller page.");
    return writer.text();
}

std::string error_response(const Json& id, std::int64_t code, std::string_view message) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply["error"] = Json::object({{"code", code}, {"message", message}});
    return compact_text(reply);
}

// The value is pretty-printed into the text content first. It is then moved into structuredContent
// only when it is an object, so arrays and scalars appear as text alone.
Json tool_result(Json value, bool is_error) {
    Json result = Json::object();
    result["content"] =
        Json::array({Json::object({{"text", pretty_text(value)}, {"type", "text"}})});
    result["isError"] = is_error;
    if (value.is_object())
        result["structuredContent"] = std::move(value);
    return result;
}

AgentResult<Json> call_tool(const Json& params, CommandHandler& handler) {
    if (!params.is_object())
        return std::unexpected(AgentError::invalid_params("Missing tool name."));
    auto name = params.find("name");
    if (name == params.end() || !name->is_string())
        return std::unexpected(AgentError::invalid_params("Missing tool name."));
    auto arguments = params.find("arguments");
    // Missing arguments become an empty object. Present arguments of any type pass on unchanged,
    // and the parser judges them.
    Json args = arguments == params.end() ? Json::object() : *arguments;

    // Parsing and running are folded into one result so that both kinds of failure are sorted
    // below in one place.
    auto outcome = [&]() -> AgentResult<Json> {
        auto command =
            dispatch::parse_tool_call(name->get_ref<const std::string&>(), std::move(args));
        if (!command)
            return std::unexpected(std::move(command.error()));
        return handler.handle(std::move(*command));
    }();
    if (outcome)
        return tool_result(std::move(*outcome), false);
    // An unknown tool name stays an error of the request, so it never turns into a tool result.
    if (outcome.error().kind == AgentError::UnknownMethod)
        return std::unexpected(std::move(outcome.error()));
    // Every other failure, whether from parsing or from the handler, becomes {"error": message}
    // with isError true.
    return tool_result(Json::object({{"error", dispatch::error_message(outcome.error())}}), true);
}

} // namespace fenwa::agent::protocol
