/*
 * Compares client_config with golden files for each client kind, with and without a data
 * directory, then checks its escaping of control characters and the line count of the TOML form.
 */
#include "agent/client_snippets.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fenwa::agent::setup {
namespace {

std::string golden(const std::string& name) {
    // Golden files live under FENWA_TEST_SOURCE_DIR, or under the working directory when it is
    // unset.
    const char* root = std::getenv("FENWA_TEST_SOURCE_DIR");
    return test::read_file(std::filesystem::path(root ? root : ".") / "tests" / "agent" / "data" /
                           "snippets" / name);
}

TEST(ClientConfig, EachKindMatchesItsGolden) {
    // The path holds a space and double quotes, and the data directory holds backslashes and a
    // tab, so each golden also fixes how these are escaped.
    const std::string quoted_path = "/opt/Fenwa \"Music\"/fenwa-music";
    const std::string other_path = "/home/zo\xc3\xab/bin/fenwa-music";
    const std::string moved_data = "C:\\Music\\Fenwa\tdata";
    struct Case {
        int kind;
        bool with_data_dir;
        const char* file;
    } cases[] = {
        {0, false, "kind0.json"},         {1, false, "kind1.json"},
        {2, false, "kind2.toml"},         {3, false, "kind3.json"},
        {4, false, "kind4.json"},         {5, false, "kind5.json"},
        {0, true, "kind0_data_dir.json"}, {2, true, "kind2_data_dir.toml"},
        {5, true, "kind5_data_dir.json"},
    };
    for (const auto& c : cases) {
        std::string text =
            c.with_data_dir
                ? client_config(static_cast<std::uint8_t>(c.kind), other_path, moved_data)
                : client_config(static_cast<std::uint8_t>(c.kind), quoted_path, std::nullopt);
        EXPECT_EQ(text, golden(c.file)) << c.file;
    }
}

TEST(ClientConfig, ControlCharactersAreEscapedInBothForms) {
    // The literal is split after \x01 because a hex escape takes every hex digit that follows it
    // and would otherwise swallow the b.
    const std::string path = std::string("/tmp/a\x01"
                                         "b\x1f\b\f\n\r");
    const std::string literal = "\"/tmp/a\\u0001b\\u001f\\b\\f\\n\\r\"";
    EXPECT_NE(client_config(0, path, std::nullopt).find("\"command\": " + literal + "\n"),
              std::string::npos);
    EXPECT_NE(client_config(2, path, std::nullopt).find("\ncommand = " + literal + "\n"),
              std::string::npos);
}

TEST(ClientConfig, TomlLineCountFollowsTheDataDirectory) {
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // Without a data directory the TOML form has three lines; a data directory adds one.
    EXPECT_EQ(lines(client_config(2, "/bin/x", std::nullopt)), 3);
    EXPECT_EQ(lines(client_config(2, "/bin/x", "/data")), 4);
}

} // namespace
} // namespace fenwa::agent::setup
