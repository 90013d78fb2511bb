// The JSON-RPC layer: any bytes as one message, with a handler that answers every command
// (objects, arrays and errors in turn). A reply, when there is one, must be JSON that reads
// back.

#include "agent/protocol/jsonrpc.hpp"

#include <cstdlib>

namespace {

class Handler final : public fenwa::CommandHandler {
public:
    fenwa::AgentResult<fenwa::agent::Json> handle(fenwa::AgentCommand command) override {
        using fenwa::agent::Json;
        switch (command.index() % 4) {
        case 0:
            return Json::object({{"index", command.index()}, {"text", "caf\xc3\xa9\n"}});
        case 1:
            return Json::array({1.5, -2, nullptr});
        case 2:
            return std::unexpected(fenwa::AgentError::not_found("Gone."));
        default:
            return std::unexpected(fenwa::AgentError::player_required());
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Handler handler;
    auto reply = fenwa::agent::protocol::handle_message({reinterpret_cast<const char*>(data), size},
                                                        handler);
    if (reply && !fenwa::agent::parse_json(*reply))
        std::abort();
    return 0;
}
