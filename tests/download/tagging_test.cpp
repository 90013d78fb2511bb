/*
 * Tests the text and tag helpers used when saving a download. clean_text strips and caps titles,
 * and safe_file_stem turns text into a portable file name. read_info_json with string_member reads
 * the tool's info file, and uploader_field picks the artist. write_title_artist stores title and
 * artist in an MP4 file, read back here through TagLib.
 */
#include "download/tagging.hpp"

#include "download_fixture.hpp"

#include <gtest/gtest.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

namespace fenwa::download {
namespace {

using namespace test;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(CleanText, DropsControlsCutsAndTrims) {
    // Control characters such as tab, U+0085 and DEL are removed, not replaced, so "Blue\tSky"
    // becomes "BlueSky". Unicode spaces are trimmed. The cap is 512 characters, not bytes: 600
    // two-byte characters leave 1,024 bytes. Controls are removed before the cap, so "kept"
    // survives 600 of them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Blue\tSky\u0085 ", "BlueSky"},
        {"\u3000Title\u00a0", "Title"},
        {"\x01 \x02\x7f ", ""},
        {repeat("x", 600), repeat("x", 512)},
        {repeat("\xc3\xa9", 600), repeat("\xc3\xa9", 512)},
        {repeat("\x01", 600) + "kept", "kept"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(clean_text(in), out) << in;
}

TEST(SafeFileStem, MakesANameEveryFileSystemTakes) {
    // At most 100 characters, then trailing spaces and dots are trimmed: 99 'a' plus " b" is cut
    // to 99 'a' and a space, then trimmed. Each of <>:"/\|?* becomes '_'. An empty result becomes
    // "YouTube audio". The byte cap cuts on whole characters: 66 three-byte characters make 198
    // bytes, and 50 four-byte ones make 200.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {repeat("a", 150), repeat("a", 100)},
        {repeat("a", 99) + " b", repeat("a", 99)},
        {"\x01\x02  ", "YouTube audio"},
        {"...", "YouTube audio"},
        {"AC/DC: Back? In Black", "AC_DC_ Back_ In Black"},
        {"<>:\"/\\|?*", "_________"},
        {"Wait...", "Wait"},
        {"Wait . . .  ", "Wait"},
        {"  \u00e9t\u00e9\n ", "\u00e9t\u00e9"},
        // The byte cap: 100 three-byte characters would make 300 bytes.
        {repeat("\xe9\x9f\xb3", 100), repeat("\xe9\x9f\xb3", 66)},
        {repeat("\xf0\x9f\x8e\xb5", 100), repeat("\xf0\x9f\x8e\xb5", 50)},
        // Leading dots would hide the file from the library scan.
        {"...hidden", "hidden"},
        {". . .x. ", "x"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(safe_file_stem(in), out) << in;
        // The byte bound is checked for every case, not only the long ones.
        EXPECT_LE(safe_file_stem(in).size(), MAX_STEM_BYTES);
    }
}

TEST(ReadInfoJson, ReadsOneValueWithinTheCap) {
    ft::TempDir dir;
    auto read = [&](const std::string& text) {
        ft::write_file(dir / "audio.info.json", text);
        return read_info_json(dir / "audio.info.json");
    };
    // One JSON value followed by whitespace is accepted. An array parses too, but string_member
    // finds no title in it.
    auto object = read("{\"title\": \"Blue Sky\", \"uploader\": \"Someone\"} \r\n\t");
    ASSERT_TRUE(object);
    EXPECT_EQ(string_member(*object, "title"), "Blue Sky");
    auto array = read("[\"title\"]");
    ASSERT_TRUE(array);
    EXPECT_EQ(string_member(*array, "title"), std::nullopt);
    // Trailing text after the value, or a value cut short, fails.
    EXPECT_FALSE(read("{} trailing"));
    EXPECT_FALSE(read("{\"title\": "));
    // A longer file is cut at 8 MiB and so fails as incomplete.
    std::string big = "{\"title\": \"" + std::string(MAX_INFO_BYTES, 'a') + "\"}";
    EXPECT_FALSE(read(big));
    // 6 bytes of opening, MAX_INFO_BYTES - 8 filler and 2 closing bytes total exactly
    // MAX_INFO_BYTES, so the file is read whole and parses.
    std::string fits = "{\"t\":\"" + std::string(MAX_INFO_BYTES - 8, 'a') + "\"}";
    EXPECT_TRUE(read(fits));
    EXPECT_FALSE(read_info_json(dir / "missing.json"));
}

TEST(UploaderField, PrefersTheArtistThenAStringUploader) {
    auto info = nlohmann::json::parse(R"({"uploader": "Channel", "artist": 3})");
    // A given artist wins over the uploader.
    EXPECT_EQ(uploader_field(std::string("Artist"), info), "Artist");
    // "artist" here is a number, so string_member gives nullopt and the string uploader is used. A
    // numeric uploader or a non-object yields nullopt.
    EXPECT_EQ(uploader_field(string_member(info, "artist"), info), "Channel");
    EXPECT_EQ(uploader_field(std::nullopt, nlohmann::json::parse(R"({"uploader": 1})")),
              std::nullopt);
    EXPECT_EQ(uploader_field(std::nullopt, nlohmann::json::parse(R"(["uploader"])")), std::nullopt);
}

TEST(WriteTitleArtist, WritesTheTwoMp4Items) {
    ft::TempDir dir;
    make_m4a(dir / "audio.m4a");
    // Non-ASCII text must survive the round trip, read back as UTF-8 through to8Bit(true).
    ASSERT_TRUE(write_title_artist(dir / "audio.m4a", "Blue Sky \u00e9", "Some\u00f6ne"));
    TagLib::MP4::File file((dir / "audio.m4a").c_str());
    ASSERT_TRUE(file.isValid());
    auto items = file.tag()->itemMap();
    ASSERT_TRUE(items.contains("\251nam"));
    ASSERT_TRUE(items.contains("\251ART"));
    EXPECT_EQ(items["\251nam"].toStringList().front().to8Bit(true), "Blue Sky \u00e9");
    EXPECT_EQ(items["\251ART"].toStringList().front().to8Bit(true), "Some\u00f6ne");
}

TEST(WriteTitleArtist, RefusesFilesWithoutMp4Metadata) {
    ft::TempDir dir;
    // A valid WAV has no MP4 metadata. The garbage file named .m4a also fails, so the extension
    // alone does not decide.
    ft::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", (dir / "audio.wav").string()});
    EXPECT_FALSE(write_title_artist(dir / "audio.wav", "t", "a"));
    ft::write_file(dir / "garbage.m4a", "not audio at all");
    EXPECT_FALSE(write_title_artist(dir / "garbage.m4a", "t", "a"));
}

} // namespace
} // namespace fenwa::download
