#pragma once

// A command handler for protocol tests: fixed answers per command kind, and a record of every
// command it was given.

#include "agent/command_handler.hpp"

#include <string>
#include <vector>

namespace fenwa::test {

class FakeHandler final : public CommandHandler {
public:
    // The track id that has no row, and the search query whose answer is `big_size` bytes long.
    static constexpr std::int64_t MISSING_ID = 404;
    static constexpr std::string_view BIG_QUERY = "big";

    AgentResult<agent::Json> handle(AgentCommand command) override;

    std::vector<std::string> tools; // tool names, in call order
    std::size_t big_size = 0;
};

} // namespace fenwa::test
