/*
 * Pins each AgentError kind to its numeric code and to the text error_message produces, including
 * the two fixed texts that ignore whatever text the error carries.
 */
#include "agent/error.hpp"

#include <gtest/gtest.h>

namespace fenwa {
namespace {

TEST(AgentError, KindsCarryTheirCodesAndMessages) {
    struct Case {
        AgentError error;
        std::int32_t code;
        std::string message;
    };
    const Case cases[] = {
        {AgentError::unknown_method(), -32601, "Unknown method."},
        {AgentError::invalid_params("Missing 'id'."), -32602, "Missing 'id'."},
        {AgentError::invalid_params(""), -32602, ""},
        {AgentError::not_found("Unknown prompt 'x'."), -32004, "Unknown prompt 'x'."},
        {AgentError::player_required(), -32001,
         "That needs Fenwa Music to be running. Start the player and turn on \"Allow AI agents on "
         "this computer\" in Other \xe2\x86\x92 A.I."},
        {AgentError::destructive_disabled(), -32003,
         "Destructive actions are switched off. Enable them in Other \xe2\x86\x92 A.I."},
        {AgentError::path_refused("No."), -32005, "No."},
        {AgentError::internal("Broken."), -32603, "Broken."},
        // a fixed-text kind ignores any text a producer put in
        {AgentError{AgentError::PlayerRequired, "something else"}, -32001,
         std::string(agent::PLAYER_REQUIRED_TEXT)},
    };
    for (const auto& c : cases) {
        // The code is checked both on the error and through the static lookup by kind, so the two
        // can't drift apart.
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(AgentError::code(c.error.kind), c.code);
        EXPECT_EQ(agent::dispatch::error_message(c.error), c.message);
    }
}

TEST(AgentError, FixedTextsHaveTheirExactLengths) {
    // The lengths are counted in bytes, so any change to either fixed text, including its
    // non-ASCII bytes, changes them.
    EXPECT_EQ(agent::dispatch::error_message(AgentError::player_required()).size(), 119u);
    EXPECT_EQ(agent::dispatch::error_message(AgentError::destructive_disabled()).size(), 67u);
}

} // namespace
} // namespace fenwa
