// Our URL parser against Node's, a WHATWG parser: on every input both accept or both refuse,
// and where they accept, the parts agree.

#include "download/url.hpp"

#include "link_table.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <random>

namespace fenwa::download {
namespace {

// The candidate that link checking parses.
std::string candidate_of(const std::string& text) {
    std::string lower = text.substr(0, 8);
    for (auto& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.starts_with("https://") || lower.starts_with("http://"))
        return text;
    return "https://" + text;
}

// Each input joins one random pick from every list in a fixed order: scheme, userinfo, host, port,
// path, query, fragment.
std::vector<std::string> generated_inputs(std::size_t count) {
    // The scheme variants cover mixed case, missing or extra slashes and backslashes, so both
    // parsers must agree on how they normalise the scheme.
    const std::vector<std::string> schemes = {"https://", "http://",    "HTTPS://",  "hTTp://",
                                              "https:",   "https:\\\\", "https:///", "http:/"};
    // Empty entries are repeated so the plain case stays common: 3 of the 10 userinfo choices add
    // nothing.
    const std::vector<std::string> userinfo = {
        "", "", "", "user@", "u:p@", "a@b@", ":@", "@", "u ser:p%41ss@", "\xc3\xbc:\xc3\xa9@"};
    // Some literals are split in two because a hex escape keeps consuming hex digits: written as
    // one literal, "\xbccher" would read 'c' as part of the escape. The same holds before "b" and
    // "b.com".
    const std::vector<std::string> hosts = {"www.youtube.com",
                                            "YouTube.COM",
                                            "youtu.be",
                                            "m.youtube.com.",
                                            "music.youtube.com",
                                            "127.0.0.1",
                                            "0x7f.1",
                                            "2130706433",
                                            "1.2.3",
                                            "256.1.1.1",
                                            "1.2.3.4.5",
                                            "0x",
                                            "1.2.3.",
                                            "09.1.1.1",
                                            "0.0.0.0x100",
                                            "[::1]",
                                            "[1:2:3:4:5:6:7:8]",
                                            "[::ffff:1.2.3.4]",
                                            "[1::]",
                                            "[::1",
                                            "[g::1]",
                                            "[1:2:3:4:5:6:7:8:9]",
                                            "[0:0:1:0:0:0:0:1]",
                                            "[1::2::3]",
                                            "[::1.2.3.256]",
                                            "xn--nxasmq6b.com",
                                            "b\xc3\xbc"
                                            "cher.de",
                                            "fa\xc3\x9f.de",
                                            "\xef\xbc\xb9\xef\xbc\xaf\xef\xbc\xb5.com",
                                            "exa%41mple.com",
                                            "a%2Fb",
                                            "ex ample",
                                            "%00x",
                                            "a..b",
                                            "",
                                            "-a-.com",
                                            "xn--a",
                                            "a\xe3\x80\x82"
                                            "b",
                                            "www.you\xc2\xadtube.com",
                                            "\xd7\x90.com",
                                            "a\xe2\x80\x8d"
                                            "b.com",
                                            "ab--cd.com",
                                            "a_b.com",
                                            "a*b.com",
                                            "a<b",
                                            "%zz.com",
                                            "%25.com",
                                            "x.0x1",
                                            "1.0x",
                                            "0..0x300"};
    // Three empty entries out of 14 favour URLs with no port. The rest probe edge cases: a bare
    // colon, the 65535 limit and one past it, zero, leading zeros, a non-digit, a second colon and
    // a space.
    const std::vector<std::string> ports = {"",       "",      "",       ":",      ":80",
                                            ":443",   ":8443", ":65535", ":65536", ":0",
                                            ":00080", ":x",    ":1:2",   ": 80"};
    // The paths exercise dot segments, percent-encoded dots, a backslash, characters the standard
    // percent-encodes, and "/a?b", whose "?" starts the query early.
    const std::vector<std::string> paths = {"",
                                            "/",
                                            "/watch",
                                            "/./a/../b",
                                            "/%2e%2E/x",
                                            "/a b",
                                            "/\xc3\xbc",
                                            "/shorts/abc/",
                                            "\\watch",
                                            "/a^b{c}`|",
                                            "/..",
                                            "//x",
                                            "/.%2e/y/.",
                                            "/a/./",
                                            "/%zz",
                                            "/a\"<>#b",
                                            "/\xf0\x9f\x8e\xb5",
                                            "/watch/",
                                            "/a?b"};
    // Queries mix quotes, spaces, non-ASCII bytes, repeated keys and invalid percent escapes.
    const std::vector<std::string> queries = {
        "", "", "?", "?v=abc", "?a='b c\"<>'", "?\xc3\xbc=1", "?v=a+b&v=c", "?`{}^|", "?%zz&%41=1"};
    // Fragments are never compared below, but a "#" still ends the path and the query, so they
    // change what is compared.
    const std::vector<std::string> fragments = {"", "", "#", "#frag ment", "#a#b"};
    // A fixed seed makes every run produce the same inputs, so a failing input can be reproduced.
    std::mt19937 rng(20260817);
    auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(pick(schemes) + pick(userinfo) + pick(hosts) + pick(ports) + pick(paths) +
                      pick(queries) + pick(fragments));
    return out;
}

// Writes every input as one JSON array, runs the Node script on it, and reads one result per input
// back in the same order. Each of our parse results is then matched against the result at the same
// index.
TEST(UrlDifferential, AgreesWithNodeOnLinksAndGeneratedInputs) {
    std::vector<std::string> inputs;
    // Link-table entries go through the same candidate step that link checking uses, so the parser
    // sees what it would see there.
    for (const auto& c : test::link_table())
        inputs.push_back(candidate_of(c.input));
    for (auto& generated : generated_inputs(4000))
        inputs.push_back(std::move(generated));
    // Control characters are refused before parsing; the parser still strips and removes them
    // as the standard says, so a few go in too.
    inputs.push_back(" \x01https://youtu.be/a\tb\n?c\r#d \x1f");

    fenwa::test::TempDir dir;
    fenwa::test::write_file(dir / "in.json", nlohmann::json(inputs).dump());
    // The reference script is found through this variable, and the test stops at once if it is
    // unset.
    const char* source = std::getenv("FENWA_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    auto run =
        fenwa::test::run_command({"node", std::string(source) + "/tests/download/url_reference.js",
                                  (dir / "in.json").string(), (dir / "out.json").string()});
    // A failing script fails the test and shows the script's output.
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto results = nlohmann::json::parse(fenwa::test::read_file(dir / "out.json"));
    // Results are matched by position, so one result per input is required.
    ASSERT_EQ(results.size(), inputs.size());

    std::size_t accepted = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& node = results[i];
        auto ours = url::parse(inputs[i]);
        // The two parsers must agree on acceptance first. When ours refuses, the message also
        // shows our error text.
        ASSERT_EQ(ours.has_value(), node["ok"].get<bool>())
            << "input: " << inputs[i] << (ours ? "" : " fault: " + ours.error());
        if (!ours)
            continue;
        ++accepted;
        std::string search = ours->query && !ours->query->empty() ? "?" + *ours->query : "";
        std::string port = ours->port ? std::to_string(*ours->port) : "";
        // Node's protocol keeps the trailing colon, so "https" is compared as "https:".
        EXPECT_EQ(ours->scheme + ":", node["protocol"]) << inputs[i];
        EXPECT_EQ(ours->username, node["username"]) << inputs[i];
        EXPECT_EQ(ours->password, node["password"]) << inputs[i];
        // Node's hostname has no port, so it is compared with our host alone.
        EXPECT_EQ(ours->host, node["hostname"]) << inputs[i];
        EXPECT_EQ(port, node["port"]) << inputs[i];
        EXPECT_EQ(ours->path, node["pathname"]) << inputs[i];
        EXPECT_EQ(search, node["search"]) << inputs[i];
    }
    // Both outcomes are well represented.
    EXPECT_GT(accepted, inputs.size() / 4);
    EXPECT_LT(accepted, inputs.size() * 3 / 4);
}

} // namespace
} // namespace fenwa::download
