/*
 * Tests reading and writing session.json, which holds queue ids, an optional queue index, a
 * position in milliseconds and a playing flag. A readable file, either an object or a four-element
 * array, must load without a log line and without being copied. An unreadable file gives the empty
 * Session, one WARN and a byte-exact session.corrupt.json, and an earlier copy is never replaced.
 * A path that can't be read at all, such as a directory, gives the empty Session without a copy,
 * and a failed save_session leaves the old file in place.
 */
#include "settings/session.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

namespace fenwa::settings {
namespace {

using test::read_file;
using test::write_file;
namespace fs = std::filesystem;

// The fixed part of the WARN logged when text was read but failed to parse; the cases also match
// the path and the error text.
constexpr const char* DISCARD = "discarding unreadable JSON; falling back to defaults";

// Each test gets a fresh data directory, so file() and copy() start absent.
class SessionFile : public test::SettingsFixture, public ::testing::Test {
protected:
    fs::path file() const { return data / "session.json"; }
    fs::path copy() const { return data / "session.corrupt.json"; }

    // Writes the text as the whole file and then loads it, so each case replaces what the previous
    // case wrote.
    Session load_text(std::string_view text) {
        write_file(file(), text);
        return load_session();
    }
};

// An absent file is not a fault: nothing is logged and loading creates nothing in the data
// directory.
TEST_F(SessionFile, MissingFileGivesTheEmptySessionSilently) {
    EXPECT_EQ(load_session(), Session{});
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(entries().empty());
}

TEST_F(SessionFile, ReadableFiles) {
    // expected follows the Session aggregate order: ids, index, position, flag. The index is not
    // checked against the queue length, a leading byte-order mark is skipped, and ids and
    // positions take their full integer ranges.
    struct Case {
        const char* name;
        const char* text;
        Session expected;
    } cases[] = {
        {"no current entry",
         R"({"queue_ids": [3, 7, 9], "position_ms": 61000, "was_playing": false})",
         {{3, 7, 9}, std::nullopt, 61000, false}},
        {"index past the end is kept",
         R"({"queue_ids": [3, 7, 9], "queue_index": 5, "position_ms": 0, "was_playing": true})",
         {{3, 7, 9}, 5, 0, true}},
        {"negative id",
         R"({"queue_ids": [-4], "position_ms": 0, "was_playing": false})",
         {{-4}, std::nullopt, 0, false}},
        {"extra key ignored",
         R"({"volume": 1, "queue_ids": [], "position_ms": 1, "was_playing": false, "x": {}})",
         {{}, std::nullopt, 1, false}},
        {"null index",
         R"({"queue_ids": [1], "queue_index": null, "position_ms": 2, "was_playing": true})",
         {{1}, std::nullopt, 2, true}},
        {"array form", "[[1, 2], null, 0, true]", {{1, 2}, std::nullopt, 0, true}},
        {"array form with index",
         "\xEF\xBB\xBF[[5], 0, 18446744073709551615, false]",
         {{5}, 0, 18446744073709551615u, false}},
        {"extreme ids",
         R"({"queue_ids": [9223372036854775807, -9223372036854775808], "position_ms": 0, "was_playing": false})",
         {{INT64_MAX, INT64_MIN}, std::nullopt, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that any log line is charged to the case that made it.
        capture.clear();
        EXPECT_EQ(load_text(c.text), c.expected);
        EXPECT_TRUE(capture.lines().empty());
        // A readable file stays in place and is never copied aside.
        EXPECT_FALSE(fs::exists(copy()));
    }
}

TEST_F(SessionFile, UnreadableFilesGiveTheEmptySessionAndACopy) {
    // Position and index must be non-negative integers, and ids must be whole numbers in the
    // signed 64-bit range. An exponent such as 1e3 is refused even though its value is whole. A
    // duplicate key or an array of the wrong length is also rejected.
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    } cases[] = {
        {"no was_playing", R"({"queue_ids": [1], "position_ms": 0})",
         "missing field `was_playing`"},
        {"empty object", "{}", "missing field `queue_ids`"},
        // The first missing field in the order queue_ids, position_ms, was_playing is named.
        {"only queue_ids", R"({"queue_ids": []})", "missing field `position_ms`"},
        {"only was_playing", R"({"was_playing": true})", "missing field `queue_ids`"},
        {"negative position", R"({"queue_ids": [], "position_ms": -1, "was_playing": false})",
         "integer `-1`, expected u64"},
        {"fractional position", R"({"queue_ids": [], "position_ms": 1.5, "was_playing": false})",
         "floating point `1.5`, expected u64"},
        {"negative index",
         R"({"queue_ids": [], "queue_index": -1, "position_ms": 0, "was_playing": false})",
         "integer `-1`, expected u64"},
        {"fractional id", R"({"queue_ids": [1.0], "position_ms": 0, "was_playing": false})",
         "floating point `1.0`, expected i64"},
        {"exponent id", R"({"queue_ids": [1e3], "position_ms": 0, "was_playing": false})",
         "expected i64"},
        {"id too large",
         R"({"queue_ids": [9223372036854775808], "position_ms": 0, "was_playing": false})",
         "integer `9223372036854775808`, expected i64"},
        {"null ids", R"({"queue_ids": null, "position_ms": 0, "was_playing": false})",
         "invalid type: null"},
        {"duplicate key",
         R"({"queue_ids": [], "position_ms": 0, "position_ms": 1, "was_playing": false})",
         "duplicate field `position_ms`"},
        {"three elements", "[[1, 2], null, 0]", "invalid length 3"},
        {"five elements", "[[1, 2], null, 0, true, 1]", "invalid length 5"},
        {"flag as text", R"({"queue_ids": [], "position_ms": 0, "was_playing": "no"})",
         "expected a boolean"},
        {"truncated", R"({"queue_ids": [1, 2)", "EOF while parsing a list"},
        {"invalid UTF-8", "{\"x\": \"\xc3\x28\"}", "byte index 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        // An existing copy is never replaced, so it is removed first to let each case get its own
        // text.
        fs::remove(copy());
        EXPECT_EQ(load_text(c.text), Session{});
        EXPECT_EQ(capture.lines().size(), 1u);
        // The one line must carry the level, the target, the fixed message, the quoted path and
        // the case's piece of error text together.
        EXPECT_EQ(capture.count({"WARN", "fenwa_music::settings", DISCARD,
                                 ("path=\"" + file().string() + "\"").c_str(), c.error}),
                  1u)
            << (capture.lines().empty() ? "" : capture.lines().front());
        // The copy holds exactly the bytes written, invalid ones included.
        EXPECT_EQ(read_file(copy()), c.text);
    }
}

// The second unreadable file still logs its discard WARN, but the copy keeps the first file's
// text. Declining to replace the copy is not reported as a failure to preserve it.
TEST_F(SessionFile, AnEarlierCopyIsNeverReplaced) {
    load_text("{}");
    load_text("[]");
    EXPECT_EQ(read_file(copy()), "{}");
    EXPECT_EQ(capture.count({DISCARD}), 2u);
    EXPECT_EQ(capture.count({"could not preserve"}), 0u);
}

// A directory in the file's place fails at reading, not at parsing. That gives a different WARN,
// and with no text read there is nothing to copy aside.
TEST_F(SessionFile, UnreadableFileGivesTheEmptySessionWithoutACopy) {
    fs::create_directories(file());
    EXPECT_EQ(load_session(), Session{});
    EXPECT_EQ(capture.count({"WARN", "could not read saved JSON", "session.json"}), 1u);
    EXPECT_FALSE(fs::exists(copy()));
}

// INT64_MIN pins the bottom of the id range in the written text. Saving and then loading must give
// back the same Session, and saving the empty Session afterwards replaces the file.
TEST_F(SessionFile, WrittenTextMatchesTheGoldenFilesAndReadsBack) {
    EXPECT_EQ(session_to_json(Session{}), golden("session_empty.json"));
    Session two{{42, INT64_MIN}, 1, 61000, true};
    EXPECT_EQ(session_to_json(two), golden("session_two_ids.json"));

    ASSERT_TRUE(save_session(two));
    EXPECT_EQ(read_file(file()), golden("session_two_ids.json"));
    EXPECT_EQ(load_session(), two);
    ASSERT_TRUE(save_session(Session{}));
    EXPECT_EQ(load_session(), Session{});
    EXPECT_TRUE(capture.lines().empty());
}

// FENWA_MUSIC_DATA_DIR points below a regular file, so the data directory can't be made. The
// result is an Io error, and the file saved first under the fixture's directory keeps its text.
TEST_F(SessionFile, SaveFailureIsAnIoErrorAndKeepsTheOldFile) {
    ASSERT_TRUE(save_session(Session{{1}, 0, 5, true}));
    write_file(data / "plain", "x");
    test::ScopedEnv below_file("FENWA_MUSIC_DATA_DIR", (data / "plain" / "sub").string());
    auto result = save_session(Session{});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<AppError::Io>());
    EXPECT_EQ(read_file(file()), session_to_json(Session{{1}, 0, 5, true}));
}

} // namespace
} // namespace fenwa::settings
