#pragma once

// The tag reader's view of one file: its type, audio properties and its tags in file order,
// each reduced to the items and pictures the library uses. Built on TagLib, with small readers
// of our own where TagLib has none (raw AAC streams, AIFF text chunks).

#include <taglib/tbytevector.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TagLib {
namespace ID3v2 {
class Tag;
}
namespace ID3v1 {
class Tag;
}
namespace APE {
class Tag;
}
} // namespace TagLib

namespace fenwa::metadata {

enum class FileType {
    Aac,
    Aiff,
    Mpeg,
    Wav,
    Ape,
    Musepack,
    WavPack,
    Flac,
    Opus,
    Vorbis,
    Speex,
    Mp4
};
enum class TagKind { Id3v2, Id3v1, Ape, Vorbis, Mp4, RiffInfo, AiffText };

// Generic item keys, named like the Vorbis-comment fields that stand for them.
inline constexpr const char* TITLE = "TITLE";
inline constexpr const char* ARTIST = "ARTIST";
inline constexpr const char* ALBUM = "ALBUM";
inline constexpr const char* ALBUM_ARTIST = "ALBUMARTIST";
inline constexpr const char* GENRE = "GENRE";
inline constexpr const char* TRACK_NUMBER = "TRACKNUMBER";
inline constexpr const char* DISC_NUMBER = "DISCNUMBER";
inline constexpr const char* RECORDING_DATE = "DATE";
inline constexpr const char* YEAR = "YEAR";
inline constexpr const char* REPLAYGAIN_TRACK_GAIN = "REPLAYGAIN_TRACK_GAIN";
inline constexpr const char* LYRICS = "LYRICS";
inline constexpr const char* UNSYNCED_LYRICS = "UNSYNCEDLYRICS";

inline constexpr int FRONT_COVER = 3;

struct TagPicture {
    int type = 0; // the ID3v2 picture type codes
    TagLib::ByteVector data;
};

struct ReadTag {
    TagKind kind;
    // The text of the first item of each key; keys whose first item is not text are left out.
    std::map<std::string, std::string> items;
    std::vector<TagPicture> pictures;
};

struct AudioFacts {
    std::uint64_t duration_ms = 0;
    std::uint32_t bitrate = 0; // kbit/s, 0 when unknown
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
};

struct ReadFile {
    FileType type;
    AudioFacts audio;
    std::vector<ReadTag> tags;
};

TagKind primary_tag_kind(FileType type);

// The type comes from the lower-case extension alone; unknown extensions, unreadable files and
// content that doesn't fit the type give an error text.
std::expected<ReadFile, std::string> read_tag_file(const std::filesystem::path& path,
                                                   const std::string& format);

// One TagLib tag reduced to what the library uses.
ReadTag from_id3v2(TagLib::ID3v2::Tag& id3);
ReadTag from_id3v1(TagLib::ID3v1::Tag& id3);
ReadTag from_ape(TagLib::APE::Tag& ape);

// Our own readers, for what TagLib 1.13 lacks.
std::expected<ReadFile, std::string> read_adts_file(const std::filesystem::path& path);
// Whether TagLib's recursive reading of the file's MP4 atoms stays within `max_depth` nested
// containers; a file that can't be opened passes (TagLib then refuses it itself).
bool mp4_nesting_within(const std::filesystem::path& path, std::size_t max_depth);
inline constexpr std::size_t MP4_MAX_NESTING = 64;
// Whether the ID3v2 tag TagLib would read from a file of `type` holds at most `limit` chapter
// frame ids (CHAP, CTOC), an upper bound on how deep its chapter frames nest; types that carry
// no ID3v2 tag and files that can't be opened pass.
bool id3v2_chapters_within(const std::filesystem::path& path, FileType type, std::size_t limit);
// Far beyond any real chapter list, far below the depth at which TagLib's recursive reading of
// embedded frames runs out of stack.
inline constexpr std::size_t ID3V2_MAX_CHAPTER_FRAMES = 512;
// Whether an MPEG file's first MPEG frame lies within MPEG_FRAME_REACH bytes of its start, or of
// the end of an ID3v2 tag that starts there. TagLib 1.13 searches the whole file for a frame,
// byte by byte and slowly, so a large file without one is refused before TagLib sees it; a file
// that can't be opened passes (TagLib then refuses it itself).
bool mpeg_frame_within_reach(const std::filesystem::path& path);
// Far more than any junk or padding real files carry before their first frame.
inline constexpr long MPEG_FRAME_REACH = 1 << 20;

// NAME and AUTH chunks of an AIFF file as title and artist; nothing when it has neither.
std::optional<ReadTag> read_aiff_text(const std::filesystem::path& path);

} // namespace fenwa::metadata
