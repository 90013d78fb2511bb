/*
 * Opens an audio file with TagLib, chosen by its lower-case extension, and turns what TagLib reads
 * into plain ReadFile and ReadTag values. Each tag's property map gives the items listed in
 * ITEM_KEYS. Format-specific extras are added on top: ID3v2 lyrics and picture frames, MP4
 * free-form ReplayGain and cover art, APE binary cover art, and FLAC picture blocks. Before TagLib
 * parses anything, read_tag_file runs checks that refuse files that would make TagLib scan too far
 * or recurse too deep. Within one file, tags are pushed in a fixed order per file type. The error
 * text returned on failure separates a file that can't be opened from one that can't be parsed.
 */
#include "metadata/tag_files.hpp"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/oggpageheader.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fenwa::metadata {

namespace fs = std::filesystem;

namespace {

// Only these keys are copied from a property map; a property under any other key is dropped.
constexpr const char* ITEM_KEYS[] = {
    TITLE,       ARTIST,         ALBUM, ALBUM_ARTIST,          GENRE,  TRACK_NUMBER,
    DISC_NUMBER, RECORDING_DATE, YEAR,  REPLAYGAIN_TRACK_GAIN, LYRICS, UNSYNCED_LYRICS};

std::string utf8(const TagLib::String& s) {
    // Passing true makes to8Bit encode the text as UTF-8.
    return s.to8Bit(true);
}

void take_properties(ReadTag& tag, const TagLib::PropertyMap& props) {
    for (const char* key : ITEM_KEYS) {
        auto it = props.find(key);
        // Only the first value of a multi-valued property is kept, and a key with no values is
        // skipped.
        if (it != props.end() && !it->second.isEmpty())
            tag.items.emplace(key, utf8(it->second.front()));
    }
}

void add_picture(ReadTag& tag, int type, const TagLib::ByteVector& data) {
    tag.pictures.push_back({type, data});
}

ReadTag from_xiph(TagLib::Ogg::XiphComment& xiph,
                  const TagLib::List<TagLib::FLAC::Picture*>* blocks = nullptr) {
    // Pictures from FLAC picture blocks, when passed, come before the comment's own embedded
    // pictures.
    ReadTag tag{TagKind::Vorbis, {}, {}};
    take_properties(tag, xiph.properties());
    if (blocks)
        for (auto* p : *blocks)
            add_picture(tag, static_cast<int>(p->type()), p->data());
    for (auto* p : xiph.pictureList())
        add_picture(tag, static_cast<int>(p->type()), p->data());
    return tag;
}

ReadTag from_mp4(TagLib::MP4::Tag& mp4) {
    ReadTag tag{TagKind::Mp4, {}, {}};
    take_properties(tag, mp4.properties());
    // iTunes-style free-form items carry ReplayGain; their names vary in letter case.
    tag.items.erase(REPLAYGAIN_TRACK_GAIN);
    for (const auto& [key, item] : mp4.itemMap()) {
        // Upper-casing the key makes this match case-insensitive.
        if (utf8(key.upper()) != "----:COM.APPLE.ITUNES:REPLAYGAIN_TRACK_GAIN")
            continue;
        const TagLib::StringList values = item.toStringList();
        if (!values.isEmpty())
            tag.items.emplace(REPLAYGAIN_TRACK_GAIN, utf8(values.front()));
        // Only the first matching item is used.
        break;
    }
    if (mp4.contains("covr")) {
        for (const auto& art : mp4.item("covr").toCoverArtList())
            add_picture(tag, FRONT_COVER, art.data());
    }
    return tag;
}

ReadTag from_info(TagLib::RIFF::Info::Tag& info) {
    ReadTag tag{TagKind::RiffInfo, {}, {}};
    take_properties(tag, info.properties());
    return tag;
}

// A null properties pointer leaves every fact 0.
AudioFacts facts(const TagLib::AudioProperties* props) {
    AudioFacts f;
    if (!props)
        return f;
    // Negative values from TagLib are clamped to 0.
    f.duration_ms = static_cast<std::uint64_t>(std::max(0, props->lengthInMilliseconds()));
    f.bitrate = static_cast<std::uint32_t>(std::max(0, props->bitrate()));
    f.sample_rate = static_cast<std::uint32_t>(std::max(0, props->sampleRate()));
    f.channels = static_cast<std::uint32_t>(std::max(0, props->channels()));
    return f;
}

std::optional<FileType> type_of(const std::string& format) {
    // Keys are lower case, so lookup depends on file_format having lowered the extension: "MP3"
    // would not match.
    static const std::map<std::string, FileType, std::less<>> TYPES = {
        {"mp3", FileType::Mpeg},   {"aac", FileType::Aac},      {"m4a", FileType::Mp4},
        {"mp4", FileType::Mp4},    {"m4b", FileType::Mp4},      {"flac", FileType::Flac},
        {"ogg", FileType::Vorbis}, {"oga", FileType::Vorbis},   {"opus", FileType::Opus},
        {"spx", FileType::Speex},  {"wav", FileType::Wav},      {"wave", FileType::Wav},
        {"aif", FileType::Aiff},   {"aiff", FileType::Aiff},    {"aifc", FileType::Aiff},
        {"ape", FileType::Ape},    {"mpc", FileType::Musepack}, {"wv", FileType::WavPack},
    };
    auto it = TYPES.find(format);
    if (it == TYPES.end())
        return std::nullopt;
    return it->second;
}

// TagLib reports a file it can't open and one it can't parse alike; tell them apart for the log.
std::string open_error(const fs::path& path, const char* kind) {
    // Checks run in order: stat failure with its errno, then a folder, then no read permission;
    // only when all pass is the file reported as unparseable.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::string("could not open file: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "could not open file: it is a folder";
    if (::access(path.c_str(), R_OK) != 0)
        return std::string("could not open file: ") + std::strerror(errno);
    return std::string("file is not a valid ") + kind + " file";
}

// Opened read-only: a file opened for writing would, when closed, look modified to a folder
// watcher, and a scan would then chase its own reads.
template <class File> struct Opened {
    std::unique_ptr<TagLib::FileStream> stream;
    // Members are destroyed in reverse declaration order, so the file goes before the stream it
    // reads.
    std::unique_ptr<File> file; // destroyed before the stream it reads
};

template <class File>
std::expected<Opened<File>, std::string> open(const fs::path& path, const char* kind) {
    Opened<File> out;
    // The second argument opens the stream read-only.
    out.stream = std::make_unique<TagLib::FileStream>(path.c_str(), true);
    if (!out.stream->isOpen())
        return std::unexpected(open_error(path, kind));
    // Audio properties are read at TagLib's Average accuracy.
    constexpr auto style = TagLib::AudioProperties::Average;
    // The MPEG and FLAC constructors take an ID3v2 frame factory before the read-properties flag;
    // the other file types don't.
    if constexpr (std::is_same_v<File, TagLib::MPEG::File> ||
                  std::is_same_v<File, TagLib::FLAC::File>)
        out.file = std::make_unique<File>(out.stream.get(), TagLib::ID3v2::FrameFactory::instance(),
                                          true, style);
    else
        out.file = std::make_unique<File>(out.stream.get(), true, style);
    if (!out.file->isValid())
        return std::unexpected(open_error(path, kind));
    return out;
}

// Declares opened and f in the enclosing scope and relies on path and out being there. Each use
// sits in its own braced case, so the names don't collide.
#define FENWA_OPEN(File, kind)                                                                     \
    auto opened = open<File>(path, kind);                                                          \
    if (!opened)                                                                                   \
        return std::unexpected(opened.error());                                                    \
    File& f = *opened->file;                                                                       \
    out.audio = facts(f.audioProperties());

} // namespace

ReadTag from_id3v2(TagLib::ID3v2::Tag& id3) {
    ReadTag tag{TagKind::Id3v2, {}, {}};
    take_properties(tag, id3.properties());
    // The lyrics item is the first unsynchronised-lyrics frame, whatever its description;
    // without one, a user-text frame named LYRICS (as ffmpeg writes it) stands in.
    const auto& frames = id3.frameListMap();
    // The first USLT frame replaces any LYRICS value the property map gave.
    if (auto it = frames.find("USLT"); it != frames.end() && !it->second.isEmpty()) {
        if (auto* uslt =
                dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(it->second.front()))
            tag.items.insert_or_assign(LYRICS, utf8(uslt->text()));
    }
    // Every APIC frame is kept, in frame order, with its own picture type.
    if (auto it = frames.find("APIC"); it != frames.end()) {
        for (auto* frame : it->second)
            if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
                add_picture(tag, static_cast<int>(apic->type()), apic->picture());
    }
    return tag;
}

ReadTag from_id3v1(TagLib::ID3v1::Tag& id3) {
    ReadTag tag{TagKind::Id3v1, {}, {}};
    take_properties(tag, id3.properties());
    return tag;
}

ReadTag from_ape(TagLib::APE::Tag& ape) {
    ReadTag tag{TagKind::Ape, {}, {}};
    take_properties(tag, ape.properties());
    for (const auto& [key, item] : ape.itemListMap()) {
        // Text and locator items can't hold image data.
        if (item.type() != TagLib::APE::Item::Binary)
            continue;
        const std::string name = utf8(key); // upper case in the map
        if (!name.starts_with("COVER ART"))
            continue;
        // The value is a file name, a zero byte, then the picture.
        const TagLib::ByteVector value = item.binaryData();
        // A value with no zero byte has no picture part and is skipped.
        const int zero = value.find('\0');
        if (zero < 0)
            continue;
        // The back cover maps to 4, and any other COVER ART name to 0.
        const int type = name == "COVER ART (FRONT)"  ? FRONT_COVER
                         : name == "COVER ART (BACK)" ? 4
                                                      : 0;
        // Example: "cover.jpg" followed by a zero byte and the image gives zero = 9, so the
        // picture starts at byte 10.
        add_picture(tag, type, value.mid(static_cast<unsigned>(zero) + 1));
    }
    return tag;
}

TagKind primary_tag_kind(FileType type) {
    switch (type) {
    case FileType::Aac:
    case FileType::Aiff:
    case FileType::Mpeg:
    case FileType::Wav:
        return TagKind::Id3v2;
    case FileType::Ape:
    case FileType::Musepack:
    case FileType::WavPack:
        return TagKind::Ape;
    case FileType::Flac:
    case FileType::Opus:
    case FileType::Vorbis:
    case FileType::Speex:
        return TagKind::Vorbis;
    case FileType::Mp4:
        return TagKind::Mp4;
    }
    // Reached only for a value outside the listed enumerators.
    return TagKind::Id3v2;
}

std::expected<ReadFile, std::string> read_tag_file(const fs::path& path,
                                                   const std::string& format) {
    auto type = type_of(format);
    // An extension missing from type_of's table ends here, before any file access.
    if (!type)
        return std::unexpected("file type is not supported");
    // TagLib would search all of a large file for its first frame.
    if (*type == FileType::Mpeg && !mpeg_frame_within_reach(path))
        return std::unexpected("file is not a valid MPEG audio file");
    // Chapters inside chapters are read recursively by TagLib; a deep chain overflows the stack.
    if (!id3v2_chapters_within(path, *type, ID3V2_MAX_CHAPTER_FRAMES))
        return std::unexpected(
            "file is not a valid ID3v2 file: its chapter frames are nested too deeply");
    // AAC never reaches the switch below; its empty case there is never run.
    if (*type == FileType::Aac)
        return read_adts_file(path);

    // Tags are pushed in the order they are read, and read.cpp falls back to the first one when
    // none matches the primary kind.
    ReadFile out{*type, {}, {}};
    switch (*type) {
    case FileType::Mpeg: {
        FENWA_OPEN(TagLib::MPEG::File, "MPEG audio")
        // TagLib accepts a file without a single MPEG frame; it is no audio file.
        if (out.audio.sample_rate == 0)
            return std::unexpected("file is not a valid MPEG audio file");
        // The order ID3v2, then APE, then ID3v1 sets the order of out.tags.
        if (f.hasID3v2Tag())
            out.tags.push_back(from_id3v2(*f.ID3v2Tag()));
        if (f.hasAPETag())
            out.tags.push_back(from_ape(*f.APETag()));
        if (f.hasID3v1Tag())
            out.tags.push_back(from_id3v1(*f.ID3v1Tag()));
        break;
    }
    case FileType::Flac: {
        FENWA_OPEN(TagLib::FLAC::File, "FLAC")
        if (f.hasID3v2Tag())
            out.tags.push_back(from_id3v2(*f.ID3v2Tag()));
        if (f.hasXiphComment()) {
            // The picture blocks are passed so that their pictures come first in the FLAC tag.
            auto blocks = f.pictureList();
            out.tags.push_back(from_xiph(*f.xiphComment(), &blocks));
        }
        if (f.hasID3v1Tag())
            out.tags.push_back(from_id3v1(*f.ID3v1Tag()));
        break;
    }
    case FileType::Vorbis: {
        // An ".oga" file may hold FLAC in Ogg as well as Vorbis.
        if (format == "oga") {
            // If the file doesn't open as Ogg FLAC, that error is dropped and the file is tried as
            // Ogg Vorbis.
            if (auto opened = open<TagLib::Ogg::FLAC::File>(path, "Ogg FLAC")) {
                TagLib::Ogg::FLAC::File& flac = *opened->file;
                // The type becomes Flac, whose primary tag kind is still Vorbis, matching the Xiph
                // comment pushed below.
                out.type = FileType::Flac;
                out.audio = facts(flac.audioProperties());
                // Without a sample count in the stream header TagLib gives no length; the last
                // page's granule position is the stream's sample count.
                const TagLib::Ogg::PageHeader* last = flac.lastPageHeader();
                if (out.audio.duration_ms == 0 && out.audio.sample_rate > 0 && last &&
                    last->absoluteGranularPosition() > 0 &&
                    last->absoluteGranularPosition() < (1LL << 50)) {
                    const auto samples =
                        static_cast<std::uint64_t>(last->absoluteGranularPosition());
                    out.audio.duration_ms = samples * 1000 / out.audio.sample_rate;
                    // The bit rate uses the whole file length, headers included; 30,000,000 bytes
                    // over 300,000 ms gives 800 kbit/s, and the result is capped at the uint32
                    // maximum.
                    if (out.audio.duration_ms > 0 && out.audio.bitrate == 0)
                        out.audio.bitrate = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                            static_cast<std::uint64_t>(flac.length()) * 8 / out.audio.duration_ms,
                            0xFFFF'FFFFu));
                }
                if (flac.hasXiphComment())
                    out.tags.push_back(from_xiph(*flac.tag()));
                // Leaves the case so the Vorbis open below is skipped.
                break;
            }
        }
        FENWA_OPEN(TagLib::Ogg::Vorbis::File, "Ogg Vorbis")
        if (f.tag())
            out.tags.push_back(from_xiph(*f.tag()));
        break;
    }
    case FileType::Opus: {
        FENWA_OPEN(TagLib::Ogg::Opus::File, "Opus")
        if (f.tag())
            out.tags.push_back(from_xiph(*f.tag()));
        break;
    }
    case FileType::Speex: {
        FENWA_OPEN(TagLib::Ogg::Speex::File, "Speex")
        if (f.tag())
            out.tags.push_back(from_xiph(*f.tag()));
        break;
    }
    case FileType::Mp4: {
        // Real files nest a handful of levels; a deeper one would overflow the stack in TagLib.
        if (!mp4_nesting_within(path, MP4_MAX_NESTING))
            return std::unexpected("file is not a valid MP4 file: its atoms are nested too deeply");
        FENWA_OPEN(TagLib::MP4::File, "MP4")
        if (f.hasMP4Tag())
            out.tags.push_back(from_mp4(*f.tag()));
        break;
    }
    case FileType::Wav: {
        FENWA_OPEN(TagLib::RIFF::WAV::File, "WAV")
        if (f.hasID3v2Tag())
            out.tags.push_back(from_id3v2(*f.ID3v2Tag()));
        if (f.hasInfoTag())
            out.tags.push_back(from_info(*f.InfoTag()));
        break;
    }
    case FileType::Aiff: {
        FENWA_OPEN(TagLib::RIFF::AIFF::File, "AIFF")
        if (f.hasID3v2Tag())
            out.tags.push_back(from_id3v2(*f.tag()));
        // Text read by read_aiff_text is added after the ID3v2 tag, when it is present.
        if (auto text = read_aiff_text(path))
            out.tags.push_back(std::move(*text));
        break;
    }
    case FileType::Ape: {
        FENWA_OPEN(TagLib::APE::File, "Monkey's Audio")
        if (f.hasAPETag())
            out.tags.push_back(from_ape(*f.APETag()));
        if (f.hasID3v1Tag())
            out.tags.push_back(from_id3v1(*f.ID3v1Tag()));
        break;
    }
    case FileType::Musepack: {
        FENWA_OPEN(TagLib::MPC::File, "Musepack")
        if (f.hasAPETag())
            out.tags.push_back(from_ape(*f.APETag()));
        if (f.hasID3v1Tag())
            out.tags.push_back(from_id3v1(*f.ID3v1Tag()));
        break;
    }
    case FileType::WavPack: {
        FENWA_OPEN(TagLib::WavPack::File, "WavPack")
        if (f.hasAPETag())
            out.tags.push_back(from_ape(*f.APETag()));
        if (f.hasID3v1Tag())
            out.tags.push_back(from_id3v1(*f.ID3v1Tag()));
        break;
    }
    case FileType::Aac:
        break;
    }
    return out;
}

#undef FENWA_OPEN

} // namespace fenwa::metadata
