/*
 * Tests m3u::read_playlist, which turns a playlist file into a vector of paths or an AppError. One
 * table-driven test writes each case to lists/list.m3u8 in a temporary folder and compares the
 * result, expecting relative entries under that folder. A second table checks the sentence given
 * for each refused playlist. Further tests cover the exact entry limit, the byte size limit, a
 * missing file and a playlist named by a bare file name.
 */
#include "m3u/m3u.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace fenwa {
namespace {

namespace fs = std::filesystem;

// Encodes text as UTF-16 in the chosen byte order, starting with that order's byte-order mark.
// Each code unit becomes two bytes, high byte first for big-endian, so u'a' gives 61 00 in
// little-endian. Characters outside the basic plane are already surrogate pairs in the u16
// literal.
std::string utf16(std::u16string_view text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += big_endian ? hi : lo;
        bytes += big_endian ? lo : hi;
    }
    return bytes;
}

struct ReadCase {
    std::string name;
    std::string content;
    // Expected entries; "{dir}" stands for the playlist's folder.
    std::vector<std::string> entries;
};

// Replaces only the first "{dir}" (5 characters) in each entry with dir as a string.
std::vector<std::string> expand(const std::vector<std::string>& entries, const fs::path& dir) {
    std::vector<std::string> out;
    for (std::string e : entries) {
        if (auto at = e.find("{dir}"); at != std::string::npos)
            e.replace(at, 5, dir.string());
        out.push_back(e);
    }
    return out;
}

// Turns paths into strings for comparison with the expected entries.
std::vector<std::string> as_strings(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths)
        out.push_back(p.string());
    return out;
}

TEST(M3uRead, ReadsEntriesOfEveryLineKind) {
    const std::vector<ReadCase> cases = {
        {"an empty file", "", {}},
        {"only the header", "#EXTM3U\n", {}},
        {"a UTF-16 file holding only its mark", "\xFF\xFE", {}},
        {"comments, directives and blank lines",
         "#EXTM3U\n#EXTINF:123,Artist - Title\n/music/a.mp3\n\n   \n#comment\nb.flac\n",
         {"/music/a.mp3", "{dir}/b.flac"}},
        {"CR LF line ends and a byte-order mark",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,A - B\r\n/music/a.mp3\r\nb.flac\r\n",
         {"/music/a.mp3", "{dir}/b.flac"}},
        {"several byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF/music/a.mp3", {"/music/a.mp3"}},
        {"the last line needs no line feed",
         "/music/a.mp3\n/music/b.mp3",
         {"/music/a.mp3", "/music/b.mp3"}},
        {"CR alone does not end a line: a header swallows the file",
         "#EXTM3U\r/music/a.mp3\r/music/b.mp3\r",
         {}},
        {"CR alone does not end a line: one entry with CR inside",
         "/music/a.mp3\r/music/b.mp3",
         {"/music/a.mp3\r/music/b.mp3"}},
        {"white space around an entry is trimmed", " \t/music/a b.mp3 \t\n", {"/music/a b.mp3"}},
        {"spaces before # make a comment", "    # not an entry\n", {}},
        {"relative entries join the playlist's folder",
         "Sub/a.mp3\n../up.mp3\n",
         {"{dir}/Sub/a.mp3", "{dir}/../up.mp3"}},
        {"file: without :// is a relative path", "file:music/a.mp3\n", {"{dir}/file:music/a.mp3"}},
        {"web addresses and other schemes are passed over",
         "http://example.com/a.mp3\nhttps://x/y.mp3\nsmb://server/a.mp3\nxfile:///a.mp3\n",
         {}},
        {"file address in capitals with a percent-escaped space",
         "FILE:///home/user/My%20Song.mp3\n",
         {"/home/user/My Song.mp3"}},
        {"file address with the host localhost",
         "file://LocalHost/home/user/a%20b.mp3\n",
         {"/home/user/a b.mp3"}},
        {"file address of another machine names no local file", "file://server/share/a.mp3\n", {}},
        {"file address with dot segments, query and fragment",
         "file:///music/x/./../a.mp3?raw=1#t=10\n",
         {"/music/a.mp3"}},
        {"file address with escaped dots", "file:///music/x/%2E%2e/a.mp3\n", {"/music/a.mp3"}},
        {"file address with backslashes", "file:///music\\sub\\a.mp3\n", {"/music/sub/a.mp3"}},
        {"file address with UTF-8 escapes", "file:///music/caf%C3%A9.mp3\n", {"/music/café.mp3"}},
        {"file address whose escapes aren't UTF-8 is passed over", "file:///music/%FF.mp3\n", {}},
        {"file address with an escaped NUL is passed over", "file:///music/a%00.mp3\n", {}},
        {"file address with a bare percent keeps it",
         "file:///music/100%.mp3\n",
         {"/music/100%.mp3"}},
        {"text that isn't UTF-8 is read as Windows-1252",
         "/music/caf\xE9 \x80.mp3\n",
         {"/music/café €.mp3"}},
        {"UTF-16 little-endian with a character outside the basic plane",
         utf16(u"#EXTM3U\r\n/music/\U0001F3B5.mp3\r\n", false),
         {"/music/\U0001F3B5.mp3"}},
        {"UTF-16 big-endian", utf16(u"/music/a.mp3\nb.mp3", true), {"/music/a.mp3", "{dir}/b.mp3"}},
        {"a NUL in a comment is harmless",
         std::string("#\0x\n/music/a.mp3\n", 17),
         {"/music/a.mp3"}},
    };
    test::TempDir dir;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, whose folder "lists" is what {dir} expands to.
        fs::path file = dir / "lists" / "list.m3u8";
        test::write_file(file, c.content);
        auto read = m3u::read_playlist(file);
        // Every case here must read successfully, even an empty file.
        ASSERT_TRUE(read.has_value()) << error::display_app_error(read.error());
        EXPECT_EQ(as_strings(*read), expand(c.entries, dir / "lists"));
    }
}

struct FailCase {
    std::string name;
    std::string content;
    std::string sentence;
};

// Builds a header followed by n entries, /m/0.mp3 up to /m/(n-1).mp3, then appends tail as
// written.
std::string many_entries(std::size_t n, std::string_view tail = {}) {
    std::string text = "#EXTM3U\n";
    for (std::size_t i = 0; i < n; ++i)
        text += "/m/" + std::to_string(i) + ".mp3\n";
    text += tail;
    return text;
}

TEST(M3uRead, RefusesUnusablePlaylistsWithASentence) {
    // The odd-count case is five bytes: the two-byte mark plus three, leaving one byte over. The
    // NUL case puts a bad entry after 500 good ones. The last case fails even though its extra
    // line is a web address.
    const std::vector<FailCase> cases = {
        {"UTF-16 with an odd byte count", std::string("\xFF\xFE/\0a", 5),
         "That playlist has an incomplete UTF-16 character."},
        {"UTF-16 with a lone high surrogate", utf16(u"/a\xD800.mp3", false),
         "That playlist contains invalid UTF-16 text."},
        {"UTF-16 ending in a high surrogate", utf16(u"/a\xD800", true),
         "That playlist contains invalid UTF-16 text."},
        {"UTF-16 with a lone low surrogate", utf16(u"/a\xDC00.mp3", false),
         "That playlist contains invalid UTF-16 text."},
        {"a NUL in an entry after good ones",
         many_entries(500, std::string("/music/a\0b.mp3\n", 15)),
         "That playlist contains an invalid filename."},
        {"one entry over the limit", many_entries(100'001),
         "That playlist exceeds the supported limit of 100,000 entries."},
        {"a web address after the limit", many_entries(100'000, "http://example.com/a.mp3\n"),
         "That playlist exceeds the supported limit of 100,000 entries."},
    };
    test::TempDir dir;
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / "list.m3u";
        test::write_file(file, c.content);
        auto read = m3u::read_playlist(file);
        ASSERT_FALSE(read.has_value());
        // Refusals are Message errors, not I/O errors, and user_message gives the sentence.
        ASSERT_TRUE(read.error().is<AppError::Message>());
        EXPECT_EQ(error::user_message(read.error()), c.sentence);
    }
}

TEST(M3uRead, AcceptsExactlyTheEntryLimit) {
    test::TempDir dir;
    fs::path file = dir / "list.m3u";
    // Exactly 100,000 entries followed by a directive and a blank line is accepted, so lines that
    // are not entries don't count toward the limit.
    test::write_file(file, many_entries(100'000, "#EXTINF:1,after the limit\n\n"));
    auto read = m3u::read_playlist(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 100'000u);
    // The last entry has index 99,999.
    EXPECT_EQ(read->back(), "/m/99999.mp3");
}

TEST(M3uRead, RefusesAFileOverTheSizeLimit) {
    test::TempDir dir;
    fs::path file = dir / "huge.m3u";
    // ftruncate grows the empty file to one byte over MAX_PLAYLIST_BYTES without writing any data,
    // and the read must refuse it on size.
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(m3u::MAX_PLAYLIST_BYTES + 1)), 0);
    ::close(fd);
    auto read = m3u::read_playlist(file);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(error::user_message(read.error()),
              "That playlist exceeds the supported size of 64 MiB.");
}

TEST(M3uRead, AMissingFileIsAnIoError) {
    test::TempDir dir;
    auto read = m3u::read_playlist(dir / "absent.m3u");
    ASSERT_FALSE(read.has_value());
    ASSERT_TRUE(read.error().is<AppError::Io>());
    // A missing file is an Io error of kind NotFound.
    EXPECT_EQ(read.error().get_if<AppError::Io>()->error.kind, IoError::Kind::NotFound);
}

TEST(M3uRead, ABareFileNameKeepsEntriesRelative) {
    test::TempDir dir;
    test::write_file(dir / "list.m3u", "a.mp3\n/abs/b.mp3\n");
    // The current folder is changed so that the bare name resolves, and it is restored before any
    // assertion so that a failure can't leave the process in the temporary folder.
    fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto read = m3u::read_playlist("list.m3u");
    fs::current_path(before);
    ASSERT_TRUE(read.has_value());
    // With a bare name the playlist's folder is empty, so relative entries stay as written and
    // absolute ones are unchanged.
    EXPECT_EQ(as_strings(*read), (std::vector<std::string>{"a.mp3", "/abs/b.mp3"}));
}

} // namespace
} // namespace fenwa
