// Raw AAC (ADTS) streams: TagLib 1.13 has no reader for them, so the tags around the stream
// (ID3v2 in front; APE and ID3v1 behind) are found here and the audio properties are counted
// from the frame headers.

#include "metadata/tag_files.hpp"

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>

#include <array>
#include <fstream>
#include <vector>

namespace fenwa::metadata {

namespace {

// Gives TagLib's tag classes the file they read from; it has no tag of its own.
class TagSource final : public TagLib::File {
public:
    explicit TagSource(TagLib::IOStream* stream) : TagLib::File(stream) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

constexpr std::array<int, 13> SAMPLE_RATES = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                              22050, 16000, 12000, 11025, 8000,  7350};

struct AdtsHeader {
    std::uint32_t frame_length = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0; // 0: given inside the stream, unknown here
    std::uint32_t blocks = 0;
};

std::optional<AdtsHeader> parse_adts(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) // sync word and layer 0
        return std::nullopt;
    const int rate_index = (h[2] >> 2) & 0x0F;
    if (rate_index >= static_cast<int>(SAMPLE_RATES.size()))
        return std::nullopt;
    AdtsHeader out;
    out.sample_rate = static_cast<std::uint32_t>(SAMPLE_RATES[rate_index]);
    const int config = ((h[2] & 0x01) << 2) | (h[3] >> 6);
    out.channels = config == 7 ? 8 : static_cast<std::uint32_t>(config);
    out.frame_length = ((h[3] & 0x03u) << 11) | (std::uint32_t(h[4]) << 3) | (h[5] >> 5);
    out.blocks = (h[6] & 0x03u) + 1;
    const std::uint32_t header = (h[1] & 0x01) ? 7 : 9;
    if (out.frame_length < header)
        return std::nullopt;
    return out;
}

// Reads the file in large pieces so that a long stream of tiny frames stays quick.
class Scanner {
public:
    explicit Scanner(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
    bool ok() const { return static_cast<bool>(in_); }

    // Seven header bytes at `offset`, or nothing at the end.
    const unsigned char* at(std::uint64_t offset) {
        if (offset < start_ || offset + 7 > start_ + size_) {
            in_.clear();
            in_.seekg(static_cast<std::streamoff>(offset));
            in_.read(reinterpret_cast<char*>(buffer_.data()), buffer_.size());
            start_ = offset;
            size_ = static_cast<std::uint64_t>(in_.gcount());
            if (size_ < 7)
                return nullptr;
        }
        return buffer_.data() + (offset - start_);
    }

private:
    std::ifstream in_;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(1 << 20);
    std::uint64_t start_ = 0;
    std::uint64_t size_ = 0;
};

} // namespace

std::expected<ReadFile, std::string> read_adts_file(const std::filesystem::path& path) {
    // Read-only, so that closing it never looks like a change to a folder watcher.
    TagLib::FileStream stream(path.c_str(), true);
    TagSource source(&stream);
    if (!stream.isOpen() || !source.isOpen())
        return std::unexpected("could not open file");
    const long length = source.length();

    ReadFile out{FileType::Aac, {}, {}};
    std::uint64_t audio_start = 0;
    std::optional<ReadTag> id3v2;
    source.seek(0);
    if (source.readBlock(3) == TagLib::ID3v2::Header::fileIdentifier()) {
        TagLib::ID3v2::Tag tag(&source, 0);
        audio_start = tag.header()->completeTagSize();
        id3v2 = from_id3v2(tag);
    }

    // Tags behind the stream: ID3v1 last, an APE tag before it.
    long audio_end = length;
    std::optional<ReadTag> ape;
    std::optional<ReadTag> id3v1;
    if (length >= 128) {
        source.seek(length - 128);
        if (source.readBlock(3) == TagLib::ID3v1::Tag::fileIdentifier()) {
            TagLib::ID3v1::Tag tag(&source, length - 128);
            id3v1 = from_id3v1(tag);
            audio_end -= 128;
        }
    }
    const long footer_size = static_cast<long>(TagLib::APE::Footer::size());
    if (audio_end >= footer_size) {
        source.seek(audio_end - footer_size);
        if (source.readBlock(8) == TagLib::APE::Tag::fileIdentifier()) {
            TagLib::APE::Tag tag(&source, audio_end - footer_size);
            ape = from_ape(tag);
            const long tag_size = static_cast<long>(tag.footer()->completeTagSize());
            audio_end = tag_size <= audio_end ? audio_end - tag_size : audio_end;
        }
    }

    Scanner scan(path);
    if (!scan.ok())
        return std::unexpected("could not open file");
    const unsigned char* first = scan.at(audio_start);
    auto header = first ? parse_adts(first) : std::nullopt;
    if (!header)
        return std::unexpected("file is not a valid AAC file");

    std::uint64_t samples = 0;
    std::uint64_t offset = audio_start;
    const auto end = static_cast<std::uint64_t>(std::max<long>(audio_end, 0));
    while (offset + 7 <= end) {
        const unsigned char* h = scan.at(offset);
        auto frame = h ? parse_adts(h) : std::nullopt;
        if (!frame || frame->sample_rate != header->sample_rate)
            break;
        samples += std::uint64_t{frame->blocks} * 1024;
        offset += frame->frame_length;
    }
    out.audio.sample_rate = header->sample_rate;
    out.audio.channels = header->channels;
    out.audio.duration_ms = samples * 1000 / header->sample_rate;
    if (out.audio.duration_ms > 0)
        out.audio.bitrate = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            (std::min(offset, end) - audio_start) * 8 / out.audio.duration_ms, 0xFFFF'FFFFu));

    if (id3v2)
        out.tags.push_back(std::move(*id3v2));
    if (ape)
        out.tags.push_back(std::move(*ape));
    if (id3v1)
        out.tags.push_back(std::move(*id3v1));
    return out;
}

} // namespace fenwa::metadata
