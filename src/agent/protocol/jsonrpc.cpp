/*
 * Answers JSON-RPC 2.0 messages. handle_message parses the bytes, then passes an array to
 * handle_batch and anything else to handle_request, which handle_batch also calls for each
 * element. handle_request checks the request's shape and runs run_method. run_method answers the
 * protocol methods itself and sends any other name through the tool parser to the CommandHandler.
 * A request with no id member runs but gets no reply.
 */
#include "agent/protocol/jsonrpc.hpp"

#include "agent/dispatch/parser.hpp"
#include "agent/protocol/mcp.hpp"
#include "agent/protocol/replies.hpp"
#include "agent/tools/tools.hpp"

#include <limits>
#include <vector>

namespace fenwa::agent::protocol {

namespace {

std::string invalid_request() {
    // Shape errors carry a null id, since the id itself may be what is invalid.
    return error_response(nullptr, -32600, "Invalid Request");
}

bool valid_request(const Json& request) {
    if (!request.is_object() || request.empty())
        return false;
    auto jsonrpc = request.find("jsonrpc");
    if (jsonrpc == request.end() || !jsonrpc->is_string() ||
        jsonrpc->get_ref<const std::string&>() != "2.0")
        return false;
    auto method = request.find("method");
    if (method == request.end() || !method->is_string())
        return false;
    auto id = request.find("id");
    if (id != request.end() && !id->is_null() && !id->is_number() && !id->is_string())
        return false;
    // params may be absent, an object or an array; a string or number here makes the whole request
    // invalid.
    auto params = request.find("params");
    if (params != request.end() && !params->is_object() && !params->is_array())
        return false;
    return true;
}

Json list_result(std::string_view key, std::vector<Json> items) {
    Json list = Json::array();
    for (auto& item : items)
        list.push_back(std::move(item));
    return Json::object({{key, std::move(list)}});
}

AgentResult<Json> run_method(std::string_view method, const Json& params, CommandHandler& handler) {
    if (method == "initialize")
        return initialize_result(params);
    if (method == "ping" || method == "logging/setLevel" || method == "notifications/initialized" ||
        method == "initialized")
        return Json::object();
    if (method == "tools/list")
        return list_result("tools", tools::list_tools());
    if (method == "tools/call")
        return call_tool(params, handler);
    if (method == "prompts/list")
        return list_result("prompts", list_prompts());
    if (method == "prompts/get")
        return get_prompt(params);
    if (method == "resources/list")
        return list_result("resources", list_resources());
    if (method == "resources/read")
        return read_resource(params, handler);
    if (method == "resources/templates/list")
        return Json::object({{"resourceTemplates", Json::array()}});
    // Any other method names a tool, run directly: its value is the result unchanged and any
    // failure a JSON-RPC error. An unknown name is the unknown method.
    auto command = dispatch::parse_tool_call(method, params);
    if (!command)
        return std::unexpected(std::move(command.error()));
    return handler.handle(std::move(*command));
}

// Clamps at the largest size_t instead of wrapping, so a huge reply still compares as over the
// limit.
std::size_t saturating_add(std::size_t a, std::size_t b) {
    return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max()
                                                           : a + b;
}

std::optional<std::string> handle_batch(const Json& batch, CommandHandler& handler) {
    if (batch.empty())
        return invalid_request();
    if (batch.size() > MAX_BATCH)
        return error_response(nullptr, -32600, "Batch is too large (16 requests max).");

    std::vector<std::string> replies;
    // count tracks the joined text: two brackets, plus each reply's size and one byte for a comma.
    // Two 10-byte replies bring it to 24.
    std::size_t count = 2; // the brackets
    for (const auto& element : batch) {
        auto reply = handle_request(element, handler);
        if (!reply)
            continue;
        const std::size_t grown = saturating_add(count, saturating_add(reply->size(), 1));
        if (grown <= BATCH_REPLY_LIMIT) {
            count = grown;
            replies.push_back(std::move(*reply));
            continue;
        }
        // A reply that would pass BATCH_REPLY_LIMIT is replaced by a short internal error under
        // the element's id, or null when there is none. Its command has already run. The error's
        // size is added to count without a check.
        Json id = nullptr;
        if (element.is_object())
            if (auto it = element.find("id"); it != element.end())
                id = *it;
        replies.push_back(error_response(
            id, -32603, "Batch response is too large. Use smaller pages or separate requests."));
        count = saturating_add(count, saturating_add(replies.back().size(), 1));
    }
    // A batch made only of notifications gets no reply at all.
    if (replies.empty())
        return std::nullopt;

    // Each reply is already compact JSON with sorted keys, so joining the texts gives the bytes
    // that parsing them back and writing the array would give.
    std::string out = "[";
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (i > 0)
            out += ',';
        out += replies[i];
    }
    out += ']';
    return out;
}

} // namespace

std::optional<std::string> handle_message(std::string_view bytes, CommandHandler& handler) {
    auto message = parse_json(bytes);
    if (!message)
        return error_response(nullptr, -32700, "Parse error");
    if (message->is_array())
        return handle_batch(*message, handler);
    return handle_request(*message, handler);
}

std::optional<std::string> handle_request(const Json& request, CommandHandler& handler) {
    if (!valid_request(request))
        return invalid_request();
    // valid_request has confirmed that method is a string, so this lookup and get_ref cannot fail.
    const auto& method = request["method"].get_ref<const std::string&>();
    auto id = request.find("id");
    // An id member present, even as null, means a reply is due; only an absent id marks a
    // notification.
    const bool reply_due = id != request.end();
    if (!reply_due && (method == "notifications/initialized" || method == "initialized"))
        return std::nullopt;

    // Absent params are passed as null; the static keeps the reference valid after the function
    // returns.
    static const Json NO_PARAMS = nullptr;
    auto params_it = request.find("params");
    const Json& params = params_it == request.end() ? NO_PARAMS : *params_it;
    auto result = run_method(method, params, handler);
    // The method has already run, so a notification's command takes effect even though its result
    // or error is dropped.
    if (!reply_due)
        return std::nullopt;
    if (!result)
        return error_response(*id, AgentError::code(result.error().kind),
                              dispatch::error_message(result.error()));
    return success_response(*id, std::move(*result));
}

} // namespace fenwa::agent::protocol
