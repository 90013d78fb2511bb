/*
 * Tests the reader's value rules and how it picks tags. Value parsers such as those for track
 * numbers, gains, dates, the year ceiling, text cleaning and format are checked directly against
 * tables of inputs. TagRules makes one untagged FLAC per suite, copies it for each case, writes
 * Vorbis comments or pictures into the copy with TagLib, then reads it back and also counts DEBUG
 * lines about rejected years. Other tests cover a mixed ID3v2 and APE MP3, probe failures, MP4 box
 * trees built by hand for the bitrate and header readers, AIFF text cut at the title limit, and
 * nesting limits against deeply nested MP4 atoms.
 */
#include "metadata/metadata.hpp"
#include "metadata/tag_files.hpp"

#include "support/support.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <iomanip>
#include <sstream>

namespace fenwa::metadata {
namespace {

namespace fs = std::filesystem;

// The wall clock at a UTC date and time given as "YYYY-MM-DDTHH:MM:SS".
std::int64_t unix_seconds(const char* utc) {
    // Zero-initialised, so fields the format leaves out are 0; timegm reads the struct as UTC,
    // unlike mktime, which uses the local zone.
    std::tm tm{};
    std::istringstream in(utc);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    return static_cast<std::int64_t>(::timegm(&tm));
}

TEST(ValueRules, TrackNumbers) {
    // Only plain digits are accepted, with an optional leading '+' and leading zeros, up to
    // 4294967295; 4294967296 overflows 32 bits and is refused, as are spaces, signs alone, minus
    // and totals.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"7", 7},
        {"+7", 7},
        {"07", 7},
        {"0", 0},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {" 7", std::nullopt},
        {"-7", std::nullopt},
        {"7/12", std::nullopt},
        {"+", std::nullopt},
        {"7 ", std::nullopt},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(parse_tag_number(text), expected) << '"' << text << '"';
}

TEST(ValueRules, Gains) {
    // The unit "dB" is optional and matched in any case, outer spaces and exponents are allowed,
    // and non-finite results are refused, including 1e99, which overflows float.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"-6.5 dB", -6.5f},     {"+3dB", 3.0f},           {"-2.25", -2.25f},
        {" 1.5 db ", 1.5f},     {"2e-1 DB", 0.2f},        {"dB", std::nullopt},
        {"loud", std::nullopt}, {"inf dB", std::nullopt}, {"nan", std::nullopt},
        {"+-1", std::nullopt},  {"1e99", std::nullopt},   {"", std::nullopt},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(parse_gain(text), expected) << '"' << text << '"';
}

TEST(ValueRules, DateYears) {
    // After leading spaces the text must start with exactly four digits, so "0999" gives 999 but
    // "999" and "20190" give nothing.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"2019", 2019},
        {"2019-05", 2019},
        {"2019-05-01T10:30:00", 2019},
        {"  1999-01-01", 1999},
        {"0999", 999},
        {"999", std::nullopt},
        {"not a date", std::nullopt},
        {"20190", std::nullopt},
        {"", std::nullopt},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(parse_date_year(text), expected) << '"' << text << '"';
}

// The year counts whole periods of 365.25 days from 1970, so it turns a few hours after the
// calendar on some New Year's Days: the limit is fixed instants, never the machine's clock.
TEST(ValueRules, MaxYearIsTheCurrentYearPlusTwo) {
    // A time before the epoch gives 2100, and 0 gives 1970+0+2. From 1970 to 2027-01-01 is
    // 57×365+14 leap days = 20819 days, while 57 periods are 20819.25 days, so the 57th period
    // ends at 06:00: 2028 before then, 2029 from then on.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-1, 2100},
        {0, 1972},
        {1'700'000'000, 2025}, // November 2023
        {unix_seconds("2026-07-01T12:00:00"), 2028},
        {unix_seconds("2026-12-31T23:59:59"), 2028},
        {unix_seconds("2027-01-01T00:00:00"), 2028},
        {unix_seconds("2027-01-01T05:59:59"), 2028},
        {unix_seconds("2027-01-01T06:00:00"), 2029},
        {unix_seconds("2027-12-31T23:59:59"), 2029},
        {unix_seconds("2028-01-01T00:00:00"), 2029},
    };
    for (auto [seconds, year] : cases)
        EXPECT_EQ(max_tag_year(seconds), year) << seconds;
}

TEST(ValueRules, CleanTagTextTrimsThenCuts) {
    // U+3000 is trimmed too, so trimming goes beyond ASCII spaces; the control byte in the next
    // case is kept.
    EXPECT_EQ(clean_tag_text("  Song \u3000", 1024), "Song");
    EXPECT_EQ(clean_tag_text("a\x01"
                             "b",
                             1024),
              "a\x01"
              "b");
    // The limit counts characters, not bytes: a limit of 2 keeps two two-byte "é", four bytes in
    // all.
    EXPECT_EQ(clean_tag_text("  \xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

TEST(ValueRules, FormatIsTheLowerCaseExtension) {
    // Lower-casing covers non-ASCII letters (É to é); invalid UTF-8, hidden files, "..", a
    // trailing dot and no extension all give "".
    const std::pair<const char*, const char*> cases[] = {
        {"/m/Track.MP3", "mp3"}, {"/m/a.b.FLAC", "flac"}, {"/m/noext", ""},
        {"/m/.hidden", ""},      {"/m/..", ""},           {"/m/x.\xC3\x89T", "\xC3\xA9t"},
        {"/m/bad.\xFF", ""},     {"/m/dot.", ""},
    };
    for (auto [path, format] : cases)
        EXPECT_EQ(file_format(path), format) << path;
}

// Vorbis comments written with TagLib into a copy of an untagged FLAC file, one case each.
class TagRules : public testing::Test {
protected:
    // One 0.3 s mono 22050 Hz FLAC per suite, which UntaggedFileGivesStemAndProperties checks as
    // it is.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.3:sample_rate=22050", "-c:a", "flac",
                      (*dir_ / "base.flac").string()});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Each call copies the base to a new "caseN.flac" and applies the edit there, so cases never
    // see each other's tags; copy_file fails on an existing target, so the counter must keep names
    // unique.
    fs::path tagged(const std::function<void(TagLib::FLAC::File&)>& edit) {
        const fs::path path = *dir_ / ("case" + std::to_string(counter_++) + ".flac");
        fs::copy_file(*dir_ / "base.flac", path);
        TagLib::FLAC::File file(path.c_str());
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
        EXPECT_TRUE(file.isValid());
        edit(file);
        // The edit reaches the disk only on save, before the caller reads the file.
        EXPECT_TRUE(file.save());
        return path;
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline int counter_ = 0;
};

void set(TagLib::FLAC::File& f, const char* key, const std::string& value) {
    // replace=false appends, so setting a key twice leaves two values, which
    // first_value_of_an_item relies on.
    f.xiphComment(true)->addField(key, TagLib::String(value, TagLib::String::UTF8), false);
}

TagLib::ByteVector filled(std::size_t size, char c) {
    return TagLib::ByteVector(static_cast<unsigned>(size), c);
}

void add_picture(TagLib::FLAC::File& f, TagLib::FLAC::Picture::Type type,
                 const TagLib::ByteVector& data) {
    // addPicture takes ownership of the heap picture.
    auto* pic = new TagLib::FLAC::Picture();
    pic->setType(type);
    pic->setMimeType("image/png");
    pic->setData(data);
    f.addPicture(pic);
}

// One table row: a TagLib edit, checks on what comes back, and how many DEBUG lines about rejected
// years the read must log.
struct RuleCase {
    const char* name;
    std::function<void(TagLib::FLAC::File&)> edit;
    std::function<void(const TrackMetadata&)> check;
    // Only rows whose year is out of range expect a log line, so the default is 0.
    std::size_t debug_year_lines = 0;
};

TEST_F(TagRules, Table) {
    // 2000 characters, cut to the 1024-character title limit.
    const std::string long_title(2000, 'x');
    // Among the rows: a blank title falls back to the file stem, a DATE item wins over YEAR even
    // when it cannot be parsed, year 999 is refused with one DEBUG line, and lyrics are trimmed,
    // dropped when blank and cut at 65536.
    const RuleCase cases[] = {
        {"padded_title", [](auto& f) { set(f, "TITLE", "  Song  "); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.title, "Song"); }},
        {"blank_title_gives_stem", [](auto& f) { set(f, "TITLE", "   "); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.title.substr(0, 4), "case"); }},
        {"long_title_cut", [&](auto& f) { set(f, "TITLE", long_title); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.title, std::string(1024, 'x')); }},
        {"first_value_of_an_item",
         [](auto& f) {
             set(f, "ARTIST", "One");
             set(f, "ARTIST", "Two");
         },
         [](const TrackMetadata& m) { EXPECT_EQ(m.artist, "One"); }},
        {"track_with_total", [](auto& f) { set(f, "TRACKNUMBER", "7/12"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.track_number, 7u); }},
        {"track_zero_padded", [](auto& f) { set(f, "TRACKNUMBER", "07"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.track_number, 7u); }},
        {"track_negative", [](auto& f) { set(f, "TRACKNUMBER", "-7"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.track_number, std::nullopt); }},
        {"track_leading_space", [](auto& f) { set(f, "DISCNUMBER", " 7"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.disc_number, std::nullopt); }},
        {"date_wins",
         [](auto& f) {
             set(f, "DATE", "2019-05-01");
             set(f, "YEAR", "2001");
         },
         [](const TrackMetadata& m) { EXPECT_EQ(m.year, 2019u); }},
        {"bad_date_hides_year",
         [](auto& f) {
             set(f, "DATE", "not a date");
             set(f, "YEAR", "2001");
         },
         [](const TrackMetadata& m) { EXPECT_EQ(m.year, std::nullopt); }},
        {"year_item_alone", [](auto& f) { set(f, "YEAR", "2001"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.year, 2001u); }},
        {"year_999", [](auto& f) { set(f, "DATE", "0999"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.year, std::nullopt); }, 1},
        {"year_1000", [](auto& f) { set(f, "DATE", "1000"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.year, 1000u); }},
        {"gain_plus", [](auto& f) { set(f, "REPLAYGAIN_TRACK_GAIN", "+3dB"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.replaygain_track, 3.0f); }},
        {"gain_word", [](auto& f) { set(f, "REPLAYGAIN_TRACK_GAIN", "loud"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.replaygain_track, std::nullopt); }},
        {"lyrics_win",
         [](auto& f) {
             set(f, "UNSYNCEDLYRICS", "second");
             set(f, "LYRICS", "first");
         },
         [](const TrackMetadata& m) { EXPECT_EQ(m.lyrics, "first"); }},
        {"unsynced_lyrics", [](auto& f) { set(f, "UNSYNCEDLYRICS", "  words \n"); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.lyrics, "words"); }},
        {"blank_lyrics", [](auto& f) { set(f, "LYRICS", " \n\t "); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.lyrics, std::nullopt); }},
        {"long_lyrics", [](auto& f) { set(f, "LYRICS", std::string(70000, 'l')); },
         [](const TrackMetadata& m) { EXPECT_EQ(m.lyrics, std::string(65536, 'l')); }},
        {"oversized_front_gives_back",
         [](auto& f) {
             // A 9 MiB front cover is over the limit, so the reader must fall back to the back
             // cover rather than give no picture.
             add_picture(f, TagLib::FLAC::Picture::FrontCover, filled(9 * 1024 * 1024, 'F'));
             add_picture(f, TagLib::FLAC::Picture::BackCover, filled(100000, 'B'));
         },
         [](const TrackMetadata& m) {
             ASSERT_TRUE(m.picture);
             EXPECT_EQ(m.picture->size(), 100000u);
             EXPECT_EQ(m.picture->front(), 'B');
         }},
        {"front_after_back",
         [](auto& f) {
             // The back cover comes first, so picking by position would give 'B'; the front cover
             // must win.
             add_picture(f, TagLib::FLAC::Picture::BackCover, filled(10, 'B'));
             add_picture(f, TagLib::FLAC::Picture::FrontCover, filled(20, 'F'));
         },
         [](const TrackMetadata& m) {
             ASSERT_TRUE(m.picture);
             EXPECT_EQ(*m.picture, std::vector<std::uint8_t>(20, 'F'));
         }},
        {"exactly_8_MiB",
         [](auto& f) {
             // Exactly 8 MiB is accepted, so the limit is inclusive, and a picture of type Other
             // is used when it is the only one.
             add_picture(f, TagLib::FLAC::Picture::Other, filled(8 * 1024 * 1024, 'E'));
         },
         [](const TrackMetadata& m) {
             ASSERT_TRUE(m.picture);
             EXPECT_EQ(m.picture->size(), 8u * 1024 * 1024);
         }},
    };
    for (const RuleCase& c : cases) {
        // Tags each failure with the row name, since all rows run in one test.
        SCOPED_TRACE(c.name);
        const fs::path path = tagged(c.edit);
        // A fresh capture per row, so the count covers only this read.
        log::Capture capture;
        TrackMetadata m = read_track_metadata(path);
        c.check(m);
        EXPECT_EQ(capture.count({"DEBUG", "ignoring out-of-range tag year", "max_year="}),
                  c.debug_year_lines);
    }
}

// Checks that the year ceiling comes from the clock passed to read_track_metadata, not the
// machine's clock.
TEST_F(TagRules, TheLatestYearFollowsTheClockItIsGiven) {
    const struct {
        const char* now;
        const char* date;
        bool accepted;
    } cases[] = {
        {"2026-07-01T12:00:00", "2028", true},
        {"2026-07-01T12:00:00", "2029", false},
        // New Year's morning: the year of 365.25-day periods has not turned yet.
        {"2027-01-01T03:00:00", "2028", true},
        {"2027-01-01T03:00:00", "2029", false},
        {"2027-01-01T06:00:00", "2029", true},
        {"2027-01-01T06:00:00", "2030", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " " + c.date);
        // The wall time is set to the row's instant, so the ceiling follows the same rule as
        // max_tag_year.
        util::TestClock clock;
        clock.set_wall(util::WallTime(std::chrono::seconds(unix_seconds(c.now))));
        const fs::path path = tagged([&](auto& f) { set(f, "DATE", c.date); });
        log::Capture capture;
        TrackMetadata m = read_track_metadata(path, clock);
        // At 2026-07-01 the ceiling is 2028, so "2028" is kept and "2029" is refused with one
        // DEBUG line.
        EXPECT_EQ(m.year,
                  c.accepted ? std::optional<std::uint32_t>(std::stoul(c.date)) : std::nullopt);
        EXPECT_EQ(capture.count({"DEBUG", "ignoring out-of-range tag year", "max_year="}),
                  c.accepted ? 0u : 1u);
    }
}

TEST_F(TagRules, UntaggedFileGivesStemAndProperties) {
    // Untagged: text fields are empty, the title is the stem, and the stream properties still come
    // through.
    TrackMetadata m = read_track_metadata(*dir_ / "base.flac");
    EXPECT_EQ(m.title, "base");
    EXPECT_EQ(m.artist, "");
    EXPECT_EQ(m.album, "");
    EXPECT_EQ(m.album_artist, "");
    EXPECT_EQ(m.genre, "");
    EXPECT_EQ(m.format, "flac");
    EXPECT_EQ(m.sample_rate, 22050u);
    // The lavfi sine source is mono unless told otherwise.
    EXPECT_EQ(m.channels, std::uint8_t{1});
    ASSERT_TRUE(m.duration_ms);
    EXPECT_NEAR(static_cast<double>(*m.duration_ms), 300.0, 5.0);
    EXPECT_FALSE(m.picture);
}

// Texts come from the trusted tag; a picture may come from a later one.
TEST(TagChoice, Id3v2TextsWithApePicture) {
    test::TempDir dir;
    const fs::path path = dir / "mixed.mp3";
    // ffmpeg writes the ID3v2 title.
    test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.3", "-c:a", "libmp3lame", "-metadata",
                  "title=From ID3", path.string()});
    {
        TagLib::MPEG::File file(path.c_str());
        ASSERT_TRUE(file.isValid());
        // true creates an APE tag, which is saved after the audio.
        TagLib::APE::Tag* ape = file.APETag(true);
        ape->addValue("TITLE", "From APE");
        // The length 10 includes the string's terminating zero, which separates the file name from
        // the image bytes.
        TagLib::ByteVector cover("cover.png", 10); // name, zero byte, then the picture
        cover.append(TagLib::ByteVector("PICTURE", 7));
        ape->setData("Cover Art (Front)", cover);
        // StripNone keeps the ID3v2 tag while both tags are written.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2 | TagLib::MPEG::File::APE,
                              TagLib::File::StripNone));
    }
    TrackMetadata m = read_track_metadata(path);
    // The title comes from ID3v2 even though APE has one too.
    EXPECT_EQ(m.title, "From ID3");
    ASSERT_TRUE(m.picture);
    // Only the bytes after the zero separator count as the picture.
    EXPECT_EQ(std::string(m.picture->begin(), m.picture->end()), "PICTURE");
}

TEST(ProbeFailure, GivesTheDefaultRecordAndAWarning) {
    test::TempDir dir;
    // 5000 bytes that are not MP3 frames, behind an .mp3 name.
    test::write_file(dir / "Not Audio.mp3", std::string(5000, 'x'));
    test::write_file(dir / "song.xyz", "whatever");
    // Garbage, a missing file, an unknown extension and empty MP4 and ADTS files; each must give
    // the same fallback.
    const std::pair<fs::path, const char*> cases[] = {
        {dir / "Not Audio.mp3", "mp3"}, {dir / "missing.flac", "flac"}, {dir / "song.xyz", "xyz"},
        {dir / "empty.m4a", "m4a"},     {dir / "empty.aac", "aac"},
    };
    // The paths in the table are only values, so the empty files can be written after it.
    test::write_file(dir / "empty.m4a", "");
    test::write_file(dir / "empty.aac", "");
    for (const auto& [path, format] : cases) {
        log::Capture capture;
        TrackMetadata m = read_track_metadata(path);
        // A default record with only the stem as title and the extension as format, so a failed
        // probe leaves no duration, properties or tags.
        TrackMetadata expected;
        expected.title = path.stem().string();
        expected.format = format;
        EXPECT_EQ(m, expected) << path;
        // The warning must name the log target, the path and the error.
        EXPECT_TRUE(capture.contains(
            {"WARN", "fenwa_music::metadata", "metadata probe failed", "path=", "error="}))
            << path;
    }
}

// MP4 box structures written by hand: the bitrate rule looks only at the box tree.
class Mp4Boxes : public testing::Test {
protected:
    // A box is a 32-bit big-endian size that counts its 8-byte header, then a four-character type
    // and the payload.
    static std::string box(const char* type, const std::string& payload) {
        std::string out;
        const auto size = static_cast<std::uint32_t>(payload.size() + 8);
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>(size >> shift));
        out.append(type, 4);
        return out + payload;
    }
    // A full box: version at byte 0, then flags and a reserved word, and the handler type at bytes
    // 8 to 11.
    static std::string hdlr(const char* handler, char version = 0) {
        std::string payload(24, '\0');
        payload[0] = version;
        payload.replace(8, 4, handler, 4);
        return box("hdlr", payload);
    }
    // A trak with a zero-filled tkhd and an mdia holding mdhd and the given handler.
    static std::string track(const char* handler) {
        return box("trak", box("tkhd", std::string(20, '\0')) +
                               box("mdia", box("mdhd", std::string(24, '\0')) + hdlr(handler)));
    }
    // Writes the content to one file that each call overwrites, then asks for the bitrate over ms
    // milliseconds.
    std::optional<std::uint32_t> bitrate(const std::string& content, std::uint64_t ms) {
        const fs::path path = dir_ / "boxes.mp4";
        test::write_file(path, content);
        return mp4_audio_bitrate(path, ms);
    }
    test::TempDir dir_;
};

// The bitrate is mdat size over duration: 1,000,000 bytes in 60 s is 133,333 bit/s, giving 133
// kbit/s, wherever mdat sits.
TEST_F(Mp4Boxes, BitrateRule) {
    const std::string ftyp = box("ftyp", "M4A \0\0\0\0");
    const std::string mdat = box("mdat", std::string(1'000'000, '\0'));
    const std::string sound = box("moov", track("soun"));
    EXPECT_EQ(bitrate(ftyp + sound + mdat, 60000), 133u);
    EXPECT_EQ(bitrate(ftyp + mdat + sound, 60000), 133u);
    // A zero duration gives no bitrate instead of dividing by zero.
    EXPECT_EQ(bitrate(ftyp + sound + mdat, 0), std::nullopt);
    // The rule needs exactly one track, and it must have a sound handler.
    EXPECT_EQ(bitrate(ftyp + box("moov", track("soun") + track("vide")) + mdat, 60000),
              std::nullopt);
    EXPECT_EQ(bitrate(ftyp + box("moov", track("vide")) + mdat, 60000), std::nullopt);
    // A handler box of version 1 is refused.
    EXPECT_EQ(bitrate(ftyp + box("moov", box("trak", box("mdia", hdlr("soun", 1)))) + mdat, 60000),
              std::nullopt);
    // Two moov boxes, no mdat or an empty moov each give no bitrate.
    EXPECT_EQ(bitrate(ftyp + sound + sound + mdat, 60000), std::nullopt);
    EXPECT_EQ(bitrate(ftyp + sound, 60000), std::nullopt);
    EXPECT_EQ(bitrate(ftyp + box("moov", "") + mdat, 60000), std::nullopt);
    // A box that claims to run past the file's end.
    std::string cut = ftyp + sound + mdat;
    // Cutting one byte makes mdat claim more bytes than the file holds.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(bitrate(cut, 60000), std::nullopt);
    // Size 0 runs to the end of the file; a bitrate below 1 kbit/s is absent.
    EXPECT_EQ(bitrate(ftyp + sound + std::string("\0\0\0\0mdat", 8) + std::string(1000, '\0'), 8),
              1000u);
    // One byte in 60 s is far below 1 kbit/s.
    EXPECT_EQ(bitrate(ftyp + sound + box("mdat", "x"), 60000), std::nullopt);
}

TEST_F(Mp4Boxes, HeaderReading) {
    const fs::path path = dir_ / "header.mp4";
    // A 64-bit size of 24 bytes in total, then a box of size 0.
    std::string large("\0\0\0\1mdat\0\0\0\0\0\0\0\x18", 16);
    large += std::string(8, 'p');
    // The size-0 free box starts at 24 and takes the rest of the 36-byte file.
    test::write_file(path, large + std::string("\0\0\0\0free", 8) + "rest");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Each header read takes one from the budget; the two good reads bring it from 3 to 1.
    std::uint32_t budget = 3;
    auto first = read_mp4_box_header(file, 0, 36, budget);
    ASSERT_TRUE(first);
    // payload is where the payload starts, 16 bytes in after the extended header, and end is where
    // the box ends.
    EXPECT_EQ(first->payload, 16u);
    EXPECT_EQ(first->end, 24u);
    EXPECT_EQ(std::string(first->type.data(), 4), "mdat");
    auto second = read_mp4_box_header(file, 24, 36, budget);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->end, 36u);
    EXPECT_EQ(budget, 1u);
    // The box ends at 24, past the parent's end of 23; the failed read still takes the last unit
    // of budget.
    EXPECT_FALSE(read_mp4_box_header(file, 0, 23, budget)); // must end by the parent's end
    EXPECT_EQ(budget, 0u);
    // With the budget at 0 even a valid header is refused.
    EXPECT_FALSE(read_mp4_box_header(file, 0, 36, budget)); // budget spent
    std::fclose(file);
}

// AIFF text chunks are read only as far as the longest title can reach; where that cut falls
// must not change how the text is decoded.
TEST(AiffText, LongTitlesAreCutByCharacters) {
    // 3000 three-byte characters against a 1024-character limit.
    test::TempDir dir;
    std::string cjk;
    for (int i = 0; i < 3000; ++i)
        cjk += "\xE9\xA1\x8C"; // U+984C, three bytes
    std::string cjk_cut;
    for (int i = 0; i < 1024; ++i)
        cjk_cut += "\xE9\xA1\x8C";
    // The cut for CJK falls after 1024 characters (3072 bytes), never in the middle of one; a lone
    // 0xE9 is not UTF-8, so it is read as Latin-1 and comes back as the two-byte é.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(2000, 'x'), std::string(1024, 'x')},
        {cjk, cjk_cut},
        {"Caf\xE9", "Caf\xC3\xA9"}, // not UTF-8: read as Latin-1
    };
    int n = 0;
    for (const auto& [title, expected] : cases) {
        const fs::path path = dir / ("title" + std::to_string(n++) + ".aiff");
        test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "pcm_s16be", "-metadata",
                      "title=" + title, path.string()});
        TrackMetadata m = read_track_metadata(path);
        // Compared whole: a mis-decoded text differs from the start.
        EXPECT_TRUE(m.title == expected) << path << " gave " << m.title.substr(0, 12);
    }
}

// Containers inside containers, `depth` deep: each level holds the next one and nothing else.
// `gap` is what a reader skips after the header of this type before its children.
std::string nested_atoms(const char* type, std::size_t depth, std::size_t gap) {
    // Each level is an 8-byte header plus gap bytes; sizes count down, so each box holds exactly
    // the boxes after it.
    const std::size_t per_level = 8 + gap;
    // A 24-byte ftyp box comes first, so the file is taken as MP4.
    std::string out("\0\0\0\x18"
                    "ftypM4A \0\0\x02\0isomiso2",
                    24);
    out.reserve(out.size() + per_level * depth);
    // For depth 3 and gap 0 the sizes are 24, 16 and 8.
    std::uint64_t remaining = per_level * depth;
    for (std::size_t i = 0; i < depth; ++i) {
        // 100,000 levels with an 8-byte gap is 1,600,000 bytes, which fits in 32 bits.
        const auto size = static_cast<std::uint32_t>(remaining);
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>(size >> shift));
        out.append(type, 4);
        // The gap is where meta's four version and flag bytes go, or stsd's version, flags and
        // entry count.
        out.append(gap, '\0');
        remaining -= per_level;
    }
    return out;
}

// A small hostile file must not overflow the stack of the thread that reads it.
TEST(HostileMp4, DeeplyNestedAtomsAreRefusedAsAProbeFailure) {
    test::TempDir dir;
    // Each container type with the gap that comes before its children.
    const std::pair<const char*, std::size_t> containers[] = {
        {"moov", 0}, {"trak", 0}, {"ilst", 0}, {"meta", 4}, {"stsd", 8}};
    for (auto [type, gap] : containers) {
        SCOPED_TRACE(type);
        const fs::path path = dir / (std::string(type) + ".m4a");
        // 100,000 levels in a file of a few megabytes at most.
        test::write_file(path, nested_atoms(type, 100'000, gap));
        log::Capture capture;
        TrackMetadata m = read_track_metadata(path);
        // Refused as a probe failure, so the title is the stem, which here is the type name.
        EXPECT_EQ(m.title, type);
        EXPECT_EQ(m.format, "m4a");
        EXPECT_FALSE(m.duration_ms);
        EXPECT_TRUE(capture.contains({"WARN", "metadata probe failed", "nested too deeply"}));
    }
}

TEST(HostileMp4, NestingIsCountedPerContainerLevel) {
    test::TempDir dir;
    struct Case {
        const char* type;
        std::size_t gap;
        std::size_t depth;
        bool within;
    };
    // MP4_MAX_NESTING levels are allowed and one more is not, for meta as well once its gap is
    // right.
    const Case cases[] = {{"moov", 0, MP4_MAX_NESTING, true},
                          {"moov", 0, MP4_MAX_NESTING + 1, false},
                          {"meta", 4, MP4_MAX_NESTING + 1, false},
                          // Atoms that TagLib skips whole may nest as deep as they like.
                          {"dinf", 0, 10'000, true},
                          {"edts", 0, 10'000, true},
                          // Without the version bytes the children of "meta" are read from inside
                          // the next header, where no container starts.
                          {"meta", 0, 10'000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.depth));
        const fs::path path = dir / "nested.m4a";
        test::write_file(path, nested_atoms(c.type, c.depth, c.gap));
        // Checks the depth by itself, without the rest of the read.
        EXPECT_EQ(mp4_nesting_within(path, MP4_MAX_NESTING), c.within);
    }
}

} // namespace
} // namespace fenwa::metadata
