// The tool-call parser: any JSON value as the arguments of every tool. A call either gives the
// command of that very tool or an argument error; nothing else may come out, and nothing may
// crash.

#include "agent/dispatch/parser.hpp"
#include "agent/tools/tools.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fenwa;
    auto arguments = agent::parse_json({reinterpret_cast<const char*>(data), size});
    if (!arguments)
        return 0;
    for (const auto& spec : agent::tools::TOOLS) {
        auto command = agent::dispatch::parse_tool_call(spec.name, *arguments);
        if (command ? agent::dispatch::tool_name(*command) != spec.name
                    : command.error().kind != AgentError::InvalidParams)
            std::abort();
    }
    return 0;
}
