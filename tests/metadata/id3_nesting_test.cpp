#include "metadata/metadata.hpp"
#include "metadata/tag_files.hpp"

#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace fenwa::metadata {
namespace {

namespace fs = std::filesystem;

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

void put_le32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8)
        out.push_back(static_cast<char>(v >> shift));
}

std::string frame(const char* id, const std::string& payload) {
    std::string out(id, 4);
    put_be32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(2, '\0');
    return out + payload;
}

std::string title_frame(const std::string& text) {
    return frame("TIT2", std::string(1, '\0') + text);
}

// A chapter's or a table of contents' own fields, before its embedded frames.
std::string chapter_fields(const char* id, std::size_t n) {
    const std::string element = "e" + std::to_string(n) + '\0';
    if (std::string_view(id, 4) == "CHAP")
        return element + std::string(16, '\0');  // start/end time, start/end offset
    return element + std::string("\x03\x00", 2); // top-level and ordered, no children listed
}

// An ID3v2.3 tag: a title, then chapter and table-of-contents frames each inside the one
// before, `depth` levels deep.
std::string nested_tag(const std::string& title, std::size_t depth) {
    // Each frame's size covers the frames inside it, so sizes are summed from the innermost out.
    std::vector<std::size_t> sizes(depth);
    std::size_t inside = 0;
    for (std::size_t i = depth; i-- > 0;) {
        sizes[i] = chapter_fields(i % 2 == 0 ? "CHAP" : "CTOC", i).size() + inside;
        inside = 10 + sizes[i];
    }
    std::string body = title_frame(title);
    body.reserve(body.size() + inside);
    for (std::size_t i = 0; i < depth; ++i) {
        const char* id = i % 2 == 0 ? "CHAP" : "CTOC";
        body.append(id, 4);
        put_be32(body, static_cast<std::uint32_t>(sizes[i]));
        body.append(2, '\0');
        body += chapter_fields(id, i);
    }
    std::string out("ID3\x03\x00\x00", 6);
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<char>((size >> shift) & 0x7F));
    return out + body;
}

// A real chapter list: `chapters` chapters with their own titles side by side and one table of
// contents listing them.
std::string chapter_list_tag(const std::string& title, std::size_t chapters) {
    std::string body = title_frame(title);
    std::string toc = std::string("toc\0\x03", 5) + static_cast<char>(chapters);
    for (std::size_t i = 0; i < chapters; ++i) {
        const std::string element = "ch" + std::to_string(i) + '\0';
        toc += element;
        body += frame("CHAP", element + std::string(16, '\0') +
                                  title_frame("Chapter " + std::to_string(i)));
    }
    body += frame("CTOC", toc);
    std::string out("ID3\x03\x00\x00", 6);
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<char>((size >> shift) & 0x7F));
    return out + body;
}

enum class Carrier { Front, JunkThenFront, RiffChunk, FormChunk };

struct Format {
    const char* extension;
    Carrier carrier;
    std::vector<std::string> encode; // ffmpeg output options for an untagged file
};

// The tag put where each format carries it: in front, or as a last chunk of a RIFF (little
// endian sizes) or FORM (big endian sizes) file, whose outer size is then corrected.
std::string carry(const std::string& audio, const std::string& tag, Carrier carrier) {
    switch (carrier) {
    case Carrier::Front:
        return tag + audio;
    case Carrier::JunkThenFront:
        return std::string(100, '\0') + tag + audio;
    case Carrier::RiffChunk:
    case Carrier::FormChunk: {
        const bool riff = carrier == Carrier::RiffChunk;
        std::string out = audio;
        if (out.size() % 2)
            out.push_back('\0');
        out += riff ? "id3 " : "ID3 ";
        riff ? put_le32(out, static_cast<std::uint32_t>(tag.size()))
             : put_be32(out, static_cast<std::uint32_t>(tag.size()));
        out += tag;
        if (out.size() % 2)
            out.push_back('\0');
        std::string size;
        riff ? put_le32(size, static_cast<std::uint32_t>(out.size() - 8))
             : put_be32(size, static_cast<std::uint32_t>(out.size() - 8));
        out.replace(4, 4, size);
        return out;
    }
    }
    return audio;
}

const std::vector<Format>& formats() {
    static const std::vector<Format> all = {
        {"mp3", Carrier::Front, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-f", "mp3"}},
        {"mp3", Carrier::JunkThenFront, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-f", "mp3"}},
        {"aac", Carrier::Front, {"-c:a", "aac", "-f", "adts"}},
        {"flac", Carrier::Front, {"-c:a", "flac", "-f", "flac"}},
        {"wav", Carrier::RiffChunk, {"-bitexact", "-c:a", "pcm_s16le", "-f", "wav"}},
        {"aiff", Carrier::FormChunk, {"-bitexact", "-c:a", "pcm_s16be", "-f", "aiff"}},
    };
    return all;
}

class Id3Chapters : public testing::Test {
protected:
    // One short untagged file per format, made once.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        audio_ = new std::map<std::string, std::string>;
        for (const Format& f : formats()) {
            if (audio_->contains(f.extension))
                continue;
            const fs::path path = *dir_ / (std::string("plain.") + f.extension);
            std::vector<std::string> args = {"-f",
                                             "lavfi",
                                             "-i",
                                             "sine=frequency=440:duration=0.3",
                                             "-ac",
                                             "1",
                                             "-ar",
                                             "22050",
                                             "-map_metadata",
                                             "-1"};
            args.insert(args.end(), f.encode.begin(), f.encode.end());
            args.push_back(path.string());
            test::ffmpeg(args);
            (*audio_)[f.extension] = test::read_file(path);
        }
    }
    static void TearDownTestSuite() {
        delete audio_;
        delete dir_;
    }

    fs::path write(const Format& f, const std::string& name, const std::string& tag) {
        const fs::path path = *dir_ / (name + "." + f.extension);
        test::write_file(path, carry(audio_->at(f.extension), tag, f.carrier));
        return path;
    }

    static test::TempDir* dir_;
    static std::map<std::string, std::string>* audio_;
};

test::TempDir* Id3Chapters::dir_ = nullptr;
std::map<std::string, std::string>* Id3Chapters::audio_ = nullptr;

std::string trace(const Format& f) {
    return std::string(f.extension) + (f.carrier == Carrier::JunkThenFront ? " after junk" : "");
}

// A small hostile tag must not overflow the stack of the thread that reads it: the file is
// refused like any damaged file.
TEST_F(Id3Chapters, DeeplyNestedChaptersAreRefusedAsAProbeFailure) {
    const std::string tag = nested_tag("Hostile", 30'000);
    for (const Format& f : formats()) {
        SCOPED_TRACE(trace(f));
        const fs::path path = write(f, "Deep Chapters", tag);
        log::Capture capture;
        TrackMetadata m = read_track_metadata(path);
        EXPECT_EQ(m.title, "Deep Chapters");
        EXPECT_EQ(m.format, f.extension);
        EXPECT_FALSE(m.duration_ms);
        EXPECT_TRUE(capture.contains({"WARN", "metadata probe failed", "nested too deeply"}));
    }
}

TEST_F(Id3Chapters, RealChapterListsAndShallowNestingAreRead) {
    const std::pair<const char*, std::string> tags[] = {
        {"twenty chapters", chapter_list_tag("Audiobook", 20)},
        {"nested to the limit", nested_tag("Audiobook", ID3V2_MAX_CHAPTER_FRAMES)},
    };
    for (const Format& f : formats()) {
        for (const auto& [what, tag] : tags) {
            SCOPED_TRACE(trace(f) + ", " + what);
            const fs::path path = write(f, "Chapters", tag);
            auto read = read_tag_file(path, f.extension);
            ASSERT_TRUE(read) << read.error();
            EXPECT_GT(read->audio.duration_ms, 0u);
            auto id3 = std::ranges::find(read->tags, TagKind::Id3v2, &ReadTag::kind);
            ASSERT_NE(id3, read->tags.end());
            EXPECT_EQ(id3->items[TITLE], "Audiobook");
        }
    }
}

TEST_F(Id3Chapters, LimitCountsChapterIdsInTheTagTagLibReads) {
    const Format& mp3 = formats()[0];
    const Format& wav = formats()[4];
    struct Case {
        const char* what;
        const Format& format;
        std::string tag;
        bool within;
    };
    const std::string over = nested_tag("x", ID3V2_MAX_CHAPTER_FRAMES + 1);
    std::string beyond_size = over;
    beyond_size.replace(6, 4, std::string("\0\0\0\x05", 4)); // the frames lie past the tag's end
    std::string unchecked_mark = over;
    unchecked_mark.replace(0, 3, "XYZ"); // TagLib reads a chunk's tag without checking its mark
    const Case cases[] = {
        {"flat list at the limit", mp3, chapter_list_tag("x", ID3V2_MAX_CHAPTER_FRAMES - 1), true},
        {"flat list over the limit", mp3, chapter_list_tag("x", ID3V2_MAX_CHAPTER_FRAMES), false},
        {"nested over the limit", mp3, over, false},
        {"ids past the tag's size", mp3, beyond_size, true},
        {"chunk tag without its mark", wav, unchecked_mark, false},
        {"empty tag chunk", wav, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = write(c.format, "limit", c.tag);
        EXPECT_EQ(id3v2_chapters_within(
                      path, c.format.carrier == Carrier::RiffChunk ? FileType::Wav : FileType::Mpeg,
                      ID3V2_MAX_CHAPTER_FRAMES),
                  c.within);
    }
}

// TagLib takes a tag, and the first frame, wherever a search from the start finds them; the
// search ends MPEG_FRAME_REACH bytes from the start or from the tag's end, and a file with no
// frame within that reach is no MPEG audio, however its tag looks.
TEST_F(Id3Chapters, TagsAndFramesAreSoughtOnlyNearTheStart) {
    const Format& mp3 = formats()[0];
    const std::string audio = audio_->at("mp3");
    const std::string deep = nested_tag("Hostile", 30'000);
    const std::string title = nested_tag("Near", 0);
    const auto far = static_cast<std::size_t>(MPEG_FRAME_REACH) + 1;
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> title; // nothing: refused as no MPEG audio
    };
    const Case cases[] = {
        {"tag after short junk", std::string(4096, '\0') + title + audio, "Near"},
        {"frames after short padding", title + std::string(4096, '\0') + audio, "Near"},
        {"nested tag beyond reach", std::string(far, '\0') + deep + audio, std::nullopt},
        {"frames beyond reach of the tag", title + std::string(far, '\0') + audio, std::nullopt},
        {"frames beyond reach of the start", std::string(far, '\0') + audio, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = *dir_ / "reach.mp3";
        test::write_file(path, c.bytes);
        auto read = read_tag_file(path, mp3.extension);
        if (!c.title) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), "file is not a valid MPEG audio file");
            continue;
        }
        ASSERT_TRUE(read) << read.error();
        EXPECT_GT(read->audio.duration_ms, 0u);
        auto id3 = std::ranges::find(read->tags, TagKind::Id3v2, &ReadTag::kind);
        ASSERT_NE(id3, read->tags.end());
        EXPECT_EQ(id3->items[TITLE], *c.title);
    }
}

// A huge file costs what a small one does: nothing beyond the reach is read.
TEST(HugeMpegFile, A4GiBSparseFileOfZerosIsRefusedWithoutReadingIt) {
    test::TempDir dir;
    const fs::path path = dir / "Silence.mp3";
    test::write_file(path, "");
    fs::resize_file(path, std::uint64_t{4} << 30);
    log::Capture capture;
    const TrackMetadata m = read_track_metadata(path);
    EXPECT_EQ(m.title, "Silence");
    EXPECT_FALSE(m.duration_ms);
    EXPECT_TRUE(
        capture.contains({"WARN", "metadata probe failed", "not a valid MPEG audio file"}));
}

} // namespace
} // namespace fenwa::metadata
