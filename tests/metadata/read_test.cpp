/*
 * Checks that read_track_metadata gets the same fields out of each supported container. A global
 * gtest environment makes one temporary directory, renders two PNG images and a set of one-second
 * audio files with ffmpeg. Where ffmpeg's muxer leaves out a lyrics frame, a gain item, a picture
 * or a whole ID3v2 tag, it then patches those files with TagLib. The parameterised ReadFormats
 * test reads each fixture and compares every field with its FormatCase row. ReadOnly watches the
 * same directory with inotify to check that reading raises no write events. All tests share the
 * fixtures through AudioFixtures' static members, so they rely on its SetUp having run first.
 */
#include "metadata/metadata.hpp"

#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace fenwa::metadata {
namespace {

namespace fs = std::filesystem;
using test::ffmpeg;

// Used in the ffmpeg arguments, the TagLib frames and the expectations, so a file passes only if
// both lines and the newline between them come back intact.
const char* const LYRICS_TEXT = "First line\nSecond line";

// Gives the raw bytes of a file, so an embedded picture can be compared byte for byte with the PNG
// ffmpeg wrote.
std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::string text = test::read_file(path);
    return {text.begin(), text.end()};
}

// TagLib takes the length as unsigned, so the size is narrowed; the small test images fit easily.
TagLib::ByteVector byte_vector(const std::vector<std::uint8_t>& bytes) {
    return TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<unsigned>(bytes.size()));
}

// The tags every fixture carries, as ffmpeg's generic metadata names.
std::vector<std::string> ffmpeg_tags() {
    // The title is padded so the reader's trimming is tested, and track and disc carry totals, so
    // the reader must keep only the part before the slash (7 and 2 in EveryField).
    return {"-metadata", "title=  Song Title  ",
            "-metadata", "artist=The Artist",
            "-metadata", "album=The Album",
            "-metadata", "album_artist=Album Artist",
            "-metadata", "genre=Ambient",
            "-metadata", "track=7/12",
            "-metadata", "disc=2/3",
            "-metadata", "date=2019-05-01",
            "-metadata", "REPLAYGAIN_TRACK_GAIN=-6.5 dB",
            "-metadata", std::string("lyrics=") + LYRICS_TEXT};
}

// Returns a heap frame; TagLib's Tag::addFrame takes ownership of it.
TagLib::ID3v2::Frame* text_frame(const char* id, const char* text) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    return frame;
}

// A full ID3v2 tag built with TagLib, for containers whose ffmpeg muxer writes none or no
// pictures.
void fill_id3v2(TagLib::ID3v2::Tag& tag, const std::vector<std::uint8_t>& cover) {
    // The same values as ffmpeg_tags, including the padded title, so fixtures built either way
    // share one set of expectations.
    tag.addFrame(text_frame("TIT2", "  Song Title  "));
    tag.addFrame(text_frame("TPE1", "The Artist"));
    tag.addFrame(text_frame("TALB", "The Album"));
    tag.addFrame(text_frame("TPE2", "Album Artist"));
    tag.addFrame(text_frame("TCON", "Ambient"));
    tag.addFrame(text_frame("TRCK", "7/12"));
    tag.addFrame(text_frame("TPOS", "2/3"));
    tag.addFrame(text_frame("TDRC", "2019-05-01"));
    // ReplayGain goes into a TXXX user-text frame, told apart by its description.
    auto* gain = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    gain->setDescription("REPLAYGAIN_TRACK_GAIN");
    gain->setText("-6.5 dB");
    tag.addFrame(gain);
    // Lyrics go into a USLT frame, which is where the reader looks for them in ID3v2.
    auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    lyrics->setText(TagLib::String(LYRICS_TEXT, TagLib::String::UTF8));
    tag.addFrame(lyrics);
    // The front cover holds the exact bytes of AudioFixtures::cover, which has_picture cases
    // compare against.
    auto* pic = new TagLib::ID3v2::AttachedPictureFrame();
    pic->setMimeType("image/png");
    pic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    pic->setPicture(byte_vector(cover));
    tag.addFrame(pic);
}

// Builds all fixtures once before any test and removes them after the last one.
class AudioFixtures : public testing::Environment {
public:
    // A pointer so the directory lives from SetUp to TearDown across all tests; ReadOnly also
    // watches its path.
    static inline test::TempDir* dir = nullptr;
    // PNG bytes that fixtures with a picture must give back as m.picture.
    static inline std::vector<std::uint8_t> cover;
    static inline std::vector<std::uint8_t> back_cover;

    // Valid only after SetUp has set dir.
    static fs::path path(const std::string& name) { return *dir / name; }

    void SetUp() override {
        dir = new test::TempDir();
        // A 64x64 test-pattern frame saved as the front-cover PNG.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x64", "-frames:v", "1",
                path("cover.png").string()});
        ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=32x32", "-frames:v", "1",
                path("back.png").string()});
        cover = bytes_of(path("cover.png"));
        back_cover = bytes_of(path("back.png"));

        // A 1 s, 440 Hz, 44100 Hz stereo source, which is what the duration, sample-rate and
        // channel checks expect.
        const std::vector<std::string> sine = {
            "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-ac", "2"};
        // Maps the PNG in as a copied video stream with the attached_pic disposition, so the muxer
        // stores it as cover art. Arguments go codec, tags, extras, output; the extras come last
        // so options such as -f apply to the output.
        auto with_cover = [&](std::vector<std::string> codec, std::vector<std::string> extra,
                              const std::string& name) {
            std::vector<std::string> args = {"-f",
                                             "lavfi",
                                             "-i",
                                             "sine=frequency=440:duration=1:sample_rate=44100",
                                             "-i",
                                             path("cover.png").string(),
                                             "-map",
                                             "0:a",
                                             "-map",
                                             "1:v",
                                             "-ac",
                                             "2",
                                             "-c:v",
                                             "copy",
                                             "-disposition:v",
                                             "attached_pic"};
            args.insert(args.end(), codec.begin(), codec.end());
            auto tags = ffmpeg_tags();
            args.insert(args.end(), tags.begin(), tags.end());
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back(path(name).string());
            ffmpeg(args);
        };
        // The same without a picture; tagged=false leaves the file untagged.
        auto plain = [&](std::vector<std::string> codec, std::vector<std::string> extra,
                         const std::string& name, bool tagged) {
            std::vector<std::string> args = sine;
            args.insert(args.end(), codec.begin(), codec.end());
            if (tagged) {
                auto tags = ffmpeg_tags();
                args.insert(args.end(), tags.begin(), tags.end());
            }
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back(path(name).string());
            ffmpeg(args);
        };

        // ID3v2.4 tag for the MP3.
        with_cover({"-c:a", "libmp3lame", "-b:a", "128k"}, {"-id3v2_version", "4"}, "song.mp3");
        with_cover({"-c:a", "flac"}, {}, "song.flac");
        with_cover({"-c:a", "aac", "-b:a", "128k"}, {}, "song.m4a");
        with_cover({"-c:a", "alac"}, {}, "alac.m4a");
        // write_id3v2 makes the AIFF muxer write an ID3 chunk, which add_id3v2_lyrics then edits.
        with_cover({"-c:a", "pcm_s16be"}, {"-write_id3v2", "1"}, "song.aiff");
        plain({"-c:a", "libvorbis", "-q:a", "4"}, {}, "song.ogg", true);
        // FLAC audio in an Ogg container, named .oga.
        plain({"-c:a", "flac"}, {"-f", "ogg"}, "song.oga", true);
        plain({"-c:a", "pcm_s16le"}, {}, "song.wav", true);
        // A WAV left as ffmpeg writes it; its FormatCase expects no full tags and no picture.
        plain({"-c:a", "pcm_s16le"}, {}, "info.wav", true);
        plain({"-c:a", "pcm_s16be"}, {}, "text.aiff", true);
        // Raw ADTS with no tags, used only as the body of song.aac.
        plain({"-c:a", "aac", "-b:a", "128k"}, {"-f", "adts"}, "raw.aac", false);
        plain({"-c:a", "flac"}, {}, "untagged.flac", false);

        // These edits need the files ffmpeg has just written.
        add_id3v2_lyrics<TagLib::MPEG::File>("song.mp3");
        add_id3v2_lyrics<TagLib::RIFF::AIFF::File>("song.aiff");
        add_mp4_gain("song.m4a");
        add_mp4_gain("alac.m4a");
        // TagLib 1.13 can't save FLAC in Ogg readably, so that fixture has no picture.
        add_vorbis_picture<TagLib::Ogg::Vorbis::File>("song.ogg");
        // Gives song.wav a complete ID3v2 chunk with a picture.
        add_wav_id3v2("song.wav");
        // song.aac is a TagLib-rendered ID3v2 tag followed by the raw ADTS bytes.
        prepend_id3v2("raw.aac", "song.aac");
    }

    void TearDown() override {
        // Nulls the pointer after deleting it, so a later path() call cannot reach freed memory
        // unnoticed.
        delete dir;
        dir = nullptr;
    }

private:
    // ffmpeg writes lyrics into a user-text frame; players and TagLib use a lyrics frame.
    template <class File> static void add_id3v2_lyrics(const std::string& name) {
        File file(path(name).c_str());
        // An ASSERT failure returns only from this helper, so SetUp goes on with the other
        // fixtures.
        ASSERT_TRUE(file.isValid());
        TagLib::ID3v2::Tag* tag = nullptr;
        // MPEG::File has a separate ID3v2 accessor, where true creates the tag; AIFF::File::tag()
        // itself returns the ID3v2 tag.
        if constexpr (std::is_same_v<File, TagLib::MPEG::File>)
            tag = file.ID3v2Tag(true);
        else
            tag = file.tag();
        auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        lyrics->setText(TagLib::String(LYRICS_TEXT, TagLib::String::UTF8));
        tag->addFrame(lyrics);
        ASSERT_TRUE(file.save());
    }

    static void add_mp4_gain(const std::string& name) {
        TagLib::MP4::File file(path(name).c_str());
        ASSERT_TRUE(file.isValid());
        // A freeform iTunes item named replaygain_track_gain, which the reader must map to the
        // track gain.
        file.tag()->setItem("----:com.apple.iTunes:replaygain_track_gain",
                            TagLib::StringList("-6.5 dB"));
        ASSERT_TRUE(file.save());
    }

    template <class File> static void add_vorbis_picture(const std::string& name) {
        File file(path(name).c_str());
        ASSERT_TRUE(file.isValid());
        // A FLAC picture block stored in the Vorbis comment; the tag takes ownership of it.
        auto* pic = new TagLib::FLAC::Picture();
        pic->setType(TagLib::FLAC::Picture::FrontCover);
        pic->setMimeType("image/png");
        pic->setData(byte_vector(cover));
        file.tag()->addPicture(pic);
        ASSERT_TRUE(file.save());
    }

    static void add_wav_id3v2(const std::string& name) {
        TagLib::RIFF::WAV::File file(path(name).c_str());
        ASSERT_TRUE(file.isValid());
        // ID3v2Tag() hands back the WAV file's ID3v2 tag to be filled.
        fill_id3v2(*file.ID3v2Tag(), cover);
        ASSERT_TRUE(file.save());
    }

    static void prepend_id3v2(const std::string& from, const std::string& to) {
        TagLib::ID3v2::Tag tag;
        fill_id3v2(tag, cover);
        // render() gives the complete tag with its header, so the reader must find it before the
        // ADTS frames.
        TagLib::ByteVector rendered = tag.render();
        std::string out(rendered.data(), rendered.size());
        out += test::read_file(path(from));
        test::write_file(path(to), out);
    }
};

// Registered at namespace scope so it happens at static initialisation, before the tests run;
// gtest owns and deletes the environment.
const testing::Environment* const fixtures = testing::AddGlobalTestEnvironment(new AudioFixtures);

// One row per fixture for ReadFormats.
struct FormatCase {
    const char* file;
    // Expected m.format, the lower-case extension.
    const char* format;
    bool full_tags; // album artist, disc, gain and lyrics are in the tag
    bool has_picture;
    std::uint32_t min_kbps; // bitrate range that the encoding settings give
    std::uint32_t max_kbps;
};

class ReadFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(ReadFormats, EveryField) {
    const FormatCase& c = GetParam();
    // Collects log lines during the read, so a probe failure shows up even if the fields happen to
    // match.
    log::Capture capture;
    TrackMetadata m = read_track_metadata(AudioFixtures::path(c.file));
    EXPECT_FALSE(capture.contains({"metadata probe failed"}))
        << testing::PrintToString(capture.lines());

    EXPECT_EQ(m.title, "Song Title");
    EXPECT_EQ(m.artist, "The Artist");
    EXPECT_EQ(m.album, "The Album");
    EXPECT_EQ(m.genre, "Ambient");
    EXPECT_EQ(m.track_number, 7u);
    EXPECT_EQ(m.year, 2019u);
    EXPECT_EQ(m.format, c.format);
    ASSERT_TRUE(m.duration_ms);
    // Within 60 ms of the 1 s source, leaving room for codec framing.
    EXPECT_NEAR(static_cast<double>(*m.duration_ms), 1000.0, 60.0);
    ASSERT_TRUE(m.bitrate);
    EXPECT_GE(*m.bitrate, c.min_kbps);
    // For uncompressed PCM, 44100 Hz × 16 bits × 2 channels is 1,411,200 bit/s, which gives
    // exactly 1411 kbit/s.
    EXPECT_LE(*m.bitrate, c.max_kbps);
    EXPECT_EQ(m.sample_rate, 44100u);
    EXPECT_EQ(m.channels, std::uint8_t{2});
    if (c.full_tags) {
        EXPECT_EQ(m.album_artist, "Album Artist");
        EXPECT_EQ(m.disc_number, 2u);
        // -6.5 is exact in binary floating point, so exact equality holds.
        EXPECT_EQ(m.replaygain_track, -6.5f);
        EXPECT_EQ(m.lyrics, LYRICS_TEXT);
    } else {
        // Files without full tags must give empty or absent values, not values invented from other
        // fields.
        EXPECT_EQ(m.album_artist, "");
        EXPECT_EQ(m.disc_number, std::nullopt);
        EXPECT_EQ(m.replaygain_track, std::nullopt);
        EXPECT_EQ(m.lyrics, std::nullopt);
    }
    if (c.has_picture)
        EXPECT_EQ(m.picture, AudioFixtures::cover);
    else
        EXPECT_EQ(m.picture, std::nullopt);
}

// song.oga has no picture (see the note in SetUp), and info.wav has neither full tags nor a
// picture.
INSTANTIATE_TEST_SUITE_P(Fixtures, ReadFormats,
                         testing::Values(FormatCase{"song.mp3", "mp3", true, true, 100, 160},
                                         FormatCase{"song.flac", "flac", true, true, 50, 1500},
                                         FormatCase{"song.ogg", "ogg", true, true, 10, 400},
                                         FormatCase{"song.oga", "oga", true, false, 50, 1500},
                                         FormatCase{"song.m4a", "m4a", true, true, 60, 200},
                                         FormatCase{"alac.m4a", "m4a", true, true, 50, 1500},
                                         FormatCase{"song.wav", "wav", true, true, 1411, 1411},
                                         FormatCase{"song.aiff", "aiff", true, true, 1411, 1411},
                                         FormatCase{"song.aac", "aac", true, true, 60, 200},
                                         FormatCase{"info.wav", "wav", false, false, 1411, 1411}),
                         [](const auto& info) {
                             // gtest names may not contain dots, so "song.mp3" becomes "song_mp3".
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// A file opened for writing reports a change to folder watchers when it is closed, which would
// make every scan trigger the next one.
TEST(ReadOnly, ReadingOpensNoFileForWriting) {
    // Non-blocking, so the read below returns at once with EAGAIN when no event is queued.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closing a file opened for writing, changing its contents or changing its attributes would
    // each queue an event.
    ASSERT_GE(::inotify_add_watch(watch, AudioFixtures::dir->path().c_str(),
                                  IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB),
              0);
    // Reads eight of the fixtures, one for each container.
    for (const char* name : {"song.mp3", "song.flac", "song.ogg", "song.oga", "song.m4a",
                             "song.wav", "song.aiff", "song.aac"})
        read_track_metadata(AudioFixtures::path(name));
    char events[4096];
    // A failed read with EAGAIN means the queue is empty: no fixture was written, modified or had
    // its attributes changed.
    EXPECT_LT(::read(watch, events, sizeof events), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(watch);
}

} // namespace
} // namespace fenwa::metadata
