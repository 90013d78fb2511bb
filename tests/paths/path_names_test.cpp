/*
 * Checks four name helpers: path_key gives the string used to compare files, key_is_under tests
 * folder containment on such keys, is_audio_file filters by extension, and file_stem_string gives
 * a bare name. Only path_key is run against real files; the other three are checked on strings
 * alone, including paths that do not exist.
 */
#include "paths/paths.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenwa::paths {
namespace {

using test::TempDir;

TEST(PathKey, SpellingsOfOneExistingFileGiveOneKey) {
    TempDir tmp;
    // The temporary path may itself pass through a symlink, so expected keys are built from its
    // canonical form.
    auto real = fs::canonical(tmp.path());
    test::write_file(tmp / "Music/Band/Song.MP3", "x");
    fs::create_directory_symlink(tmp / "Music/Band", tmp / "link");
    const std::string key = (real / "Music/Band/Song.MP3").string();

    // Dot segments, a doubled slash and a directory symlink all collapse to the same canonical
    // string.
    for (const auto& spelling : {tmp / "Music/Band/Song.MP3", tmp / "Music/./Band/../Band/Song.MP3",
                                 tmp / "Music//Band/Song.MP3", tmp / "link/Song.MP3"})
        EXPECT_EQ(path_key(spelling), key) << spelling;

    test::ScopedCwd cwd(tmp / "Music");
    // Relative spellings resolve against the current directory, so "../Music/Band" from inside
    // Music gives real/Music/Band.
    EXPECT_EQ(path_key("Band/Song.MP3"), key);
    EXPECT_EQ(path_key("../Music/Band"), (real / "Music/Band").string());
}

TEST(PathKey, LetterCaseMakesTwoFiles) {
    TempDir tmp;
    auto real = fs::canonical(tmp.path());
    test::write_file(tmp / "Song.mp3", "a");
    test::write_file(tmp / "song.mp3", "b");
    EXPECT_EQ(path_key(tmp / "Song.mp3"), (real / "Song.mp3").string());
    EXPECT_EQ(path_key(tmp / "song.mp3"), (real / "song.mp3").string());
    // Keys keep letter case, so two files whose names differ only in case get two keys.
    EXPECT_NE(path_key(tmp / "Song.mp3"), path_key(tmp / "song.mp3"));
}

TEST(PathKey, AnUnresolvablePathIsKeptAsGiven) {
    struct Case {
        std::string given;
        std::string key;
    };
    const Case cases[] = {
        {"/nowhere/Gone/Track.FLAC", "/nowhere/Gone/Track.FLAC"},
        {"rel/Gone/../x.mp3", "rel/Gone/../x.mp3"},
        {R"(D:\Gone\Track.FLAC)", R"(D:\Gone\Track.FLAC)"},
        {"/nowhere/bad\xff.mp3", "/nowhere/bad\uFFFD.mp3"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_key(c.given), c.key) << c.given;
}

TEST(PathKey, UnderComparesWholeComponents) {
    struct Case {
        std::string key;
        std::string folder;
        bool under;
    };
    // Only whole components count: "/musical" is not under "/music". A trailing slash on the
    // folder is ignored, an equal key counts as under, "/" holds every absolute key, case matters,
    // and an empty folder holds nothing.
    const Case cases[] = {
        {"/music/a.mp3", "/music", true},   {"/music/a.mp3", "/music/", true},
        {"/music", "/music", true},         {"/music/sub/deep/a.mp3", "/music", true},
        {"/music2/a.mp3", "/music", false}, {"/musical", "/music", false},
        {"/Music/a.mp3", "/music", false},  {"/mus", "/music", false},
        {"/music/a.mp3", "/", true},        {"/", "/", true},
        {"/music/a.mp3", "", false},        {"rel/a.mp3", "rel", true},
        {"rel/a.mp3", "re", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_is_under(c.key, c.folder), c.under) << c.key << " under " << c.folder;
}

TEST(AudioFilter, AcceptsExactlyTheElevenExtensions) {
    struct Case {
        std::string path;
        bool audio;
    };
    // The extension is matched without regard to case against flac, mp3, wav, wave, mp4, aac, m4a,
    // ogg, oga, aif and aiff. A trailing slash or "." is dropped before the name is read, but ".."
    // is not. ".mp3" has no extension, and nothing is trimmed, so "x.mp3 " fails. Backslashes are
    // ordinary characters, making the last row one name ending in .flac.
    const Case cases[] = {
        {"Track.FLAC", true},
        {"a.Mp3", true},
        {"x.WAVE", true},
        {"clip.mp4", true},
        {"/m/a.wav", true},
        {"a.aac", true},
        {"a.m4a", true},
        {"a.ogg", true},
        {"a.OGA", true},
        {"a.aif", true},
        {"a.aiff", true},
        {"dir.with.dots/song.flac", true},
        {"..mp3", true},
        {"folder.mp3/", true},
        {"a/b.mp3/.", true},
        {"song", false},
        {".mp3", false},
        {"song.", false},
        {"x.opus", false},
        {"x.wma", false},
        {"x.m4b", false},
        {"x.aifc", false},
        {"x.mp3.part", false},
        {"x.mp3 ", false},
        {"x.MP\xC3\x9F", false},
        {"x.mp\xff", false},
        {"song.mp3/..", false},
        {"..", false},
        {"/", false},
        {"", false},
        {R"(C:\Music\a.flac)", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_audio_file(c.path), c.audio) << ::testing::PrintToString(c.path);
}

TEST(AudioFilter, ReadsOnlyTheName) {
    TempDir tmp;
    fs::create_directory(tmp / "x.mp3");
    // A directory still counts, and so does a file that does not exist.
    EXPECT_TRUE(is_audio_file(tmp / "x.mp3"));
    EXPECT_TRUE(is_audio_file(tmp / "missing.ogg"));
}

TEST(FileStem, NameWithoutItsExtensionElseTheWholePath) {
    struct Case {
        std::string path;
        std::string stem;
    };
    // Only the last extension goes ("b.c.mp3" gives "b.c"), and a leading-dot name stays whole. A
    // trailing slash or "." is dropped first. When the last part is "/" or "..", the whole path
    // comes back, and invalid bytes become U+FFFD.
    const Case cases[] = {
        {"/a/b.c.mp3", "b.c"},
        {".hidden", ".hidden"},
        {"song.", "song"},
        {"/m/Song Title.FLAC", "Song Title"},
        {"plain", "plain"},
        {"..mp3", "."},
        {"/music/album/", "album"},
        {"/music/a.b/.", "a"},
        {"/", "/"},
        {"/music/..", "/music/.."},
        {"..", ".."},
        {"", ""},
        {"/m/bad\xff.mp3", "bad\uFFFD"},
        {"Ünïcødé ☃.ogg", "Ünïcødé ☃"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_stem_string(c.path), c.stem) << ::testing::PrintToString(c.path);
}

} // namespace
} // namespace fenwa::paths
