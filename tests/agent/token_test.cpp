/*
 * Checks the agent token store against a real data directory: first use creates a 64-digit
 * lowercase hex token, and later loads keep a stored file that passes the format check and replace
 * anything else. The file must end at 0600 and its folder at 0700, even when they already existed
 * with wider rights. read_token is checked as a plain reader that trims whitespace and reports
 * problems as IoError kinds, and a failed replace_token must leave the old file untouched.
 */
#include "agent/token.hpp"

#include "paths/paths.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fenwa::agent::auth {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_file;
using test::write_file;

const std::string DIGITS = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

bool is_lower_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class Token : public ::testing::Test {
protected:
    // Under umask 022 new files would default to 0644, so the 0600 and 0700 checked below must
    // come from the token code.
    test::ScopedUmask umask{022};
    test::DataDir data;
    fs::path agent_dir = data / "agent";
    fs::path file = paths::agent_token_file();

    // write_file replaces earlier content, so one test can store many cases in turn.
    void store(const std::string& content) {
        fs::create_directories(agent_dir);
        write_file(file, content);
    }
};

TEST_F(Token, FirstUseCreatesAPrivateFileInAPrivateFolder) {
    auto token = load_or_create_token();
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(token->size(), 64u);
    EXPECT_TRUE(is_lower_hex(*token));
    EXPECT_EQ(read_file(file), *token);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(agent_dir), 0700u);
    // A second load returns the same token, so a valid file is reused rather than regenerated.
    EXPECT_EQ(load_or_create_token(), *token);
}

TEST_F(Token, ExistingFolderAndFileWithWiderRightsAreNarrowed) {
    store(DIGITS);
    fs::permissions(agent_dir, fs::perms(0755));
    fs::permissions(file, fs::perms(0644));
    EXPECT_EQ(load_or_create_token(), DIGITS);
    EXPECT_EQ(read_file(file), DIGITS);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(agent_dir), 0700u);

    // A replaced file is a new file, private from the start.
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(replace_token());
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(Token, StoredContentIsKeptOrReplaced) {
    std::string upper = DIGITS;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // 2 spaces, 64 digits and 190 spaces make exactly 256 bytes, the largest file that is still
    // trimmed and kept.
    std::string padded = "  " + DIGITS + std::string(256 - 2 - 64, ' ');
    ASSERT_EQ(padded.size(), 256u);
    struct Case {
        std::string content;
        std::string kept; // the token given back while the file is left alone; "" when replaced
    } cases[] = {
        {DIGITS, DIGITS},
        {DIGITS + "\r\n", DIGITS},
        {upper, upper},
        {padded, DIGITS},
        {padded + " ", ""}, // 257 bytes
        {DIGITS.substr(1), ""},
        {DIGITS.substr(1) + "g", ""},
        {DIGITS + "0", ""},
        {"", ""},
        {"\xff" + DIGITS.substr(1), ""},
    };
    for (const auto& c : cases) {
        store(c.content);
        auto token = load_or_create_token();
        ASSERT_TRUE(token) << c.content;
        // A kept file stays byte for byte, with its line ending and padding; a replaced one holds
        // only the new token.
        if (!c.kept.empty()) {
            EXPECT_EQ(*token, c.kept) << c.content;
            EXPECT_EQ(read_file(file), c.content);
        } else {
            EXPECT_EQ(token->size(), 64u);
            EXPECT_TRUE(is_lower_hex(*token)) << *token;
            EXPECT_EQ(read_file(file), *token) << c.content;
        }
    }
}

TEST_F(Token, ReadReportsEveryProblemAsAnIoError) {
    auto missing = read_token();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoError::Kind::NotFound);

    // 256 spaces and a letter make 257 bytes, one over the limit, so the file is refused even
    // though trimming would leave one character.
    store(std::string(256, ' ') + "x");
    auto too_long = read_token();
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().kind, IoError::Kind::InvalidData);
    EXPECT_EQ(too_long.error().message, "invalid agent token");

    store("abc\xfe");
    auto not_text = read_token();
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().kind, IoError::Kind::InvalidData);

    // Read does not judge the format.
    store("  not a token\n");
    EXPECT_EQ(read_token(), "not a token");
}

TEST_F(Token, ReplacingMakesAFreshTokenEachTime) {
    auto first = replace_token();
    auto second = replace_token();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(read_file(file), *second);
    EXPECT_EQ(read_token(), *second);
}

TEST_F(Token, AFailedWriteLeavesTheOldToken) {
    store(DIGITS);
    test::NoFileOverride as_a_user;
    fs::permissions(agent_dir, fs::perms(0500));
    auto replaced = replace_token();
    // Rights are restored before any ASSERT, so an early return still leaves a folder that can be
    // cleaned up.
    fs::permissions(agent_dir, fs::perms(0700));
    ASSERT_FALSE(replaced);
    EXPECT_EQ(read_file(file), DIGITS);
    // Only the original file remains, so the failed attempt left no other file behind.
    EXPECT_EQ(test::list_names(agent_dir), std::vector<std::string>{"token"});
}

TEST(TokenHint, LastFourCharacters) {
    EXPECT_EQ(token_hint(DIGITS), "cdef");
    EXPECT_EQ(token_hint("abc"), "abc");
    EXPECT_EQ(token_hint(""), "");
    // Both inputs end in the same four characters and differ only before them, so they give the
    // same hint.
    EXPECT_EQ(token_hint("x\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5z"),
              "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5z");
    EXPECT_EQ(token_hint("ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5z"),
              "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5z");
}

TEST(TokenFormat, SixtyFourHexDigitsInEitherCase) {
    EXPECT_TRUE(is_valid_token(DIGITS));
    EXPECT_TRUE(is_valid_token(std::string(64, 'F')));
    EXPECT_FALSE(is_valid_token(std::string(63, 'a')));
    EXPECT_FALSE(is_valid_token(std::string(65, 'a')));
    EXPECT_FALSE(is_valid_token(std::string(63, 'a') + "g"));
    // A trailing space fails here, while load_or_create_token trims before it checks.
    EXPECT_FALSE(is_valid_token(std::string(63, 'a') + " "));
}

} // namespace
} // namespace fenwa::agent::auth
