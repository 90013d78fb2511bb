/*
 * Checks the one-line text form that format_line gives a log entry: a UTC stamp with microseconds
 * in the first 27 characters, then the level right-aligned in five columns with a space on each
 * side, then target, message, and each field as name=value in the order given. Text fields are
 * quoted and escaped. Display fields keep their text, but anything that could break the line is
 * still escaped. The last test checks that a Capture sees every level while it is in scope, and
 * that with none alive, enabled reports false.
 */
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace fenwa::log {
namespace {

// 2026-03-07T09:05:04.017250Z
constexpr std::int64_t SAMPLE_MICROS = 1'772'874'304'017'250;

// Pins the whole line for the sample instant: INFO gets two spaces in front from the five-column
// level, and the text field comes out quoted.
TEST(LogLine, MatchesTheDocumentedInfoLine) {
    EXPECT_EQ(format_line(SAMPLE_MICROS, Level::Info, "fenwa_music", "starting Fenwa Music",
                          {text("version", "1.0.0")}),
              "2026-03-07T09:05:04.017250Z  INFO fenwa_music: starting Fenwa Music "
              "version=\"1.0.0\"");
}

TEST(LogLine, TimeIsUtcWithSixDigitsOfMicroseconds) {
    struct Case {
        std::int64_t micros;
        std::string stamp;
    };
    // The cases cover the epoch, a single microsecond, a leap day with the largest fraction, and
    // the last second of 2099; 999999 must not round up into the next second.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000000Z"},
        {1, "1970-01-01T00:00:00.000001Z"},
        {951'782'400'999'999, "2000-02-29T00:00:00.999999Z"},
        {4'102'444'799'000'000, "2099-12-31T23:59:59.000000Z"},
    };
    for (const auto& c : cases) {
        auto line = format_line(c.micros, Level::Info, "t", "m", {});
        // The stamp always fills the first 27 characters: 19 for date and time, the dot, six
        // digits and the Z.
        EXPECT_EQ(line.substr(0, 27), c.stamp);
    }
}

TEST(LogLine, LevelsAreRightAlignedInFiveColumns) {
    struct Case {
        Level level;
        std::string shown;
    };
    // Each level word is padded on the left to five characters, so WARN and INFO get two leading
    // spaces and the five-letter words one; the trailing space separates the level from the
    // target.
    const Case cases[] = {{Level::Error, " ERROR "},
                          {Level::Warn, "  WARN "},
                          {Level::Info, "  INFO "},
                          {Level::Debug, " DEBUG "},
                          {Level::Trace, " TRACE "}};
    for (const auto& c : cases) {
        auto line = format_line(0, c.level, "fenwa_music::db", "msg", {});
        // substr(27) starts right after the stamp, so the level's leading padding is part of what
        // is compared.
        EXPECT_EQ(line.substr(27), c.shown + "fenwa_music::db: msg");
    }
}

TEST(LogLine, FieldsFollowInDeclaredOrderWithTheirOwnForms) {
    // One field of each form: quoted text, bare integers including a negative one, a fraction in
    // short form, flags as true or false, and display text left unquoted even with spaces and
    // colons.
    auto line = format_line(0, Level::Warn, "fenwa_music::db", "skipped unparseable rows",
                            {text("query", "albums"), num("skipped", 3), num("offset", -2),
                             num("ratio", 0.5), flag("dry", true), flag("wet", false),
                             display("error", "database error: no such table: tracks")});
    EXPECT_EQ(line.substr(27), "  WARN fenwa_music::db: skipped unparseable rows query=\"albums\" "
                               "skipped=3 offset=-2 ratio=0.5 dry=true wet=false "
                               "error=database error: no such table: tracks");
}

TEST(LogLine, TextValuesAreQuotedAndEscaped) {
    struct Case {
        std::string value;
        std::string shown;
    };
    const Case cases[] = {
        {R"(C:\Music\a.mp3)", R"("C:\\Music\\a.mp3")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("nul\0end", 7), R"("nul\0end")"},
        {"\x1b[31mred", R"("\u{1b}[31mred")"},
        {"del\x7f", R"("del\u{7f}")"},
        {"next\u0085line", R"("next\u{85}line")"},
        {"sep\u2028par\u2029", R"("sep\u{2028}par\u{2029}")"},
        {"rtl\u202Eevil", R"("rtl\u{202e}evil")"},
        {"nb\u00A0sp", R"("nb\u{a0}sp")"},
        {"Beyoncé – Ω 🎵 日本", "\"Beyoncé – Ω 🎵 日本\""},
        {"bad\xff", "\"bad\uFFFD\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        auto line = format_line(0, Level::Info, "fenwa_music::scan", "m", {text("path", c.value)});
        // The path field is the last thing on the line, so everything after " path=" is the
        // rendered value; streaming c.shown names the failing case.
        EXPECT_EQ(line.substr(line.find(" path=") + 6), c.shown) << c.shown;
    }
}

TEST(LogLine, NoValueCanBreakOrForgeALine) {
    // The value holds a newline followed by text shaped like a complete ERROR line for the sample
    // instant.
    const std::string forged = "x\n2026-03-07T09:05:04.017250Z ERROR fenwa_music: forged";
    auto line = format_line(SAMPLE_MICROS, Level::Info, "fenwa_music::scan", "scan\nfailed",
                            {text("path", forged), display("error", "I/O error: " + forged),
                             display("other", "a\r\u2028b\u0085c")});
    // Whether it came from the message, a text field or a display field, no raw newline, carriage
    // return, line separator or next-line character is left on the line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 0);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(line.find("\u2028"), std::string::npos);
    EXPECT_EQ(line.find("\u0085"), std::string::npos);
    // Display values keep their text (no quotes, backslashes as they are) apart from that.
    EXPECT_NE(line.find(" error=I/O error: x\\n2026"), std::string::npos) << line;
    // The message is escaped the same way as the values.
    EXPECT_NE(line.find(": scan\\nfailed "), std::string::npos) << line;
    EXPECT_NE(line.find(" other=a\\r\\u{2028}b\\u{85}c"), std::string::npos) << line;
}

TEST(LogLine, DisplayValuesAreNotQuoted) {
    // render_value on its own: display output equals its input here, while the text form doubles
    // the backslash and adds quotes.
    EXPECT_EQ(render_value(display("error", R"(I/O error: C:\x "y")")), R"(I/O error: C:\x "y")");
    EXPECT_EQ(render_value(text("path", R"(C:\x)")), R"("C:\\x")");
}

TEST(LogCapture, SeesEveryLevelWhileItLives) {
    {
        // A Capture receives lines at every level, Trace included, for as long as it is in scope.
        Capture capture;
        FENWA_TRACE("fenwa_music::db", "deep", num("n", 1));
        FENWA_ERROR("fenwa_music::db", "bad", text("path", "/a"));
        ASSERT_EQ(capture.lines().size(), 2u);
        // contains and count take a list of fragments that are matched against the captured lines.
        EXPECT_TRUE(capture.contains({"TRACE fenwa_music::db: deep n=1"}));
        EXPECT_EQ(capture.count({"ERROR", "path=\"/a\""}), 1u);
        // clear empties what was captured without ending the capture.
        capture.clear();
        EXPECT_TRUE(capture.lines().empty());
    }
    // With no capture and nothing installed, nothing is even formatted.
    EXPECT_FALSE(enabled(Level::Error, "fenwa_music"));
}

} // namespace
} // namespace fenwa::log
