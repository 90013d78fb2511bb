#pragma once

// What carries out a parsed command: the live server's handler, the offline one of the
// standard-input/output mode, or a fake in tests. The protocol layer calls it at most once per
// request and never for a request that failed its checks.

#include "agent/dispatch/command.hpp"
#include "agent/error.hpp"
#include "agent/json.hpp"

namespace fenwa {

class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // The tool's JSON value, or why it failed.
    virtual AgentResult<agent::Json> handle(AgentCommand command) = 0;
};

} // namespace fenwa
