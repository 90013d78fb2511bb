/*
 * Tests the M3U playlist writer and its line-break helper against exact file contents. Each write
 * goes through m3u::write_playlist into a temporary folder and is checked by reading the file back
 * byte for byte. Error cases check the AppError kind and that an existing file keeps its content.
 * A final round trip through m3u::read_playlist confirms that the written paths come back in order
 * and unchanged.
 */
#include "m3u/m3u.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

namespace fenwa {
namespace {

namespace fs = std::filesystem;

// Builds a db::Track with only the fields the writer uses; duration_ms may be std::nullopt for a
// song whose length is unknown.
db::Track song(std::string path, std::string artist, std::string title,
               std::optional<std::uint64_t> duration_ms) {
    db::Track t;
    t.path = path;
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.duration_ms = duration_ms;
    return t;
}

TEST(M3uWrite, WritesHeaderAndTwoLinesPerSong) {
    struct Case {
        std::string name;
        std::vector<db::Track> songs;
        std::string file;
    };
    // The expected lines follow from each case: 1'999 ms is written as 1 second, an unknown
    // duration as -1, a blank artist as Unknown artist, and a missing title as the file name
    // without its extension, here Some Song.
    const std::vector<Case> cases = {
        {"no songs", {}, "#EXTM3U\n"},
        {"whole seconds, rounded down",
         {song("/m/a.mp3", "Artist", "Title", 1'999)},
         "#EXTM3U\n#EXTINF:1,Artist - Title\n/m/a.mp3\n"},
        {"unknown duration",
         {song("/m/a.mp3", "A", "T", std::nullopt)},
         "#EXTM3U\n#EXTINF:-1,A - T\n/m/a.mp3\n"},
        {"blank artist and missing title",
         {song("/m/Some Song.flac", " \t", "", 61'000)},
         "#EXTM3U\n#EXTINF:61,Unknown artist - Some Song\n/m/Some Song.flac\n"},
        {"trimmed texts, line breaks become spaces",
         {song("/m/a.mp3", "  Band\n", " Two\r\nLines ", 0)},
         "#EXTM3U\n#EXTINF:0,Band - Two  Lines\n/m/a.mp3\n"},
        {"songs in the given order",
         {song("/m/b.mp3", "B", "2", 2'000), song("/m/a.mp3", "A", "1", 1'000)},
         "#EXTM3U\n#EXTINF:2,B - 2\n/m/b.mp3\n#EXTINF:1,A - 1\n/m/a.mp3\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing creates new folder beforehand, so each passing case also shows that the writer
        // makes the missing parent folder; every case overwrites the same file.
        fs::path target = dir / "new folder" / "list.m3u8";
        auto written = m3u::write_playlist(target, c.songs);
        ASSERT_TRUE(written.has_value()) << error::display_app_error(written.error());
        EXPECT_EQ(test::read_file(target), c.file);
    }
}

// The bad path belongs to the second song, so a pass shows that the whole list is checked before
// the target is touched, and the old content survives.
TEST(M3uWrite, RefusesAPathWithALineBreakAndLeavesTheTarget) {
    test::TempDir dir;
    fs::path target = dir / "list.m3u8";
    test::write_file(target, "old content");
    for (std::string bad : {"/m/a\n/etc/passwd", "/m/a\r.mp3"}) {
        SCOPED_TRACE(bad);
        std::vector<db::Track> songs = {song("/m/ok.mp3", "A", "T", 1'000),
                                        song(bad, "A", "T", 1'000)};
        auto written = m3u::write_playlist(target, songs);
        ASSERT_FALSE(written.has_value());
        ASSERT_TRUE(written.error().is<AppError::Message>());
        EXPECT_EQ(error::user_message(written.error()),
                  "That playlist can't be exported because a song's file path contains a line "
                  "break.");
        EXPECT_EQ(test::read_file(target), "old content");
    }
}

// The target's parent is a regular file, so no folder can be made there, and the failure surfaces
// as AppError::Io rather than as a Message.
TEST(M3uWrite, AFailedWriteIsAnIoError) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    auto written = m3u::write_playlist(dir / "file" / "list.m3u8", {});
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().is<AppError::Io>());
}

TEST(M3uWrite, ReadingBackGivesTheSamePaths) {
    test::TempDir dir;
    std::vector<db::Track> songs = {
        song((dir / "Music" / "a b.mp3").string(), "A", "One", 1'000),
        song((dir / "Music" / "Ünïcödé ♫.flac").string(), "B", "Two", 2'000),
        song((dir / "Music" / "#hash.ogg").string(), "C", "", std::nullopt),
        song((dir / "Music" / "100%.m4a").string(), "D", "Four", 4'000),
        song((dir / "Music" / "a.mp3").string(), "A", "One again", 1'000),
    };
    fs::path target = dir / "out" / "list.m3u8";
    ASSERT_TRUE(m3u::write_playlist(target, songs).has_value());
    auto read = m3u::read_playlist(target);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i)
        EXPECT_EQ((*read)[i], songs[i].path);
}

// Characters are replaced one for one, so a CR LF pair gives two spaces and the text's length
// never changes.
TEST(M3uLineBreaks, EveryCrAndLfBecomesOneSpace) {
    EXPECT_EQ(m3u::line_breaks_to_spaces("a\r\nb\nc\rd"), "a  b c d");
    EXPECT_EQ(m3u::line_breaks_to_spaces("plain"), "plain");
}

} // namespace
} // namespace fenwa
