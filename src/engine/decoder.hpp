#pragma once

// The audio decoder: FFmpeg behind the shared source interface, yielding interleaved 32-bit
// float at the file's own rate and channel count, with exact-sample seeking and the encoder's
// delay and end filler removed.

#include "audio/source.hpp"
#include "error/error.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct AVIOContext;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVStream;

namespace fenwa::engine {

struct DecoderOptions {
    // When false the decoder refuses every seek, as a stream that can't seek would; callers
    // then fall back to discarding samples.
    bool allow_seek = true;
};

class Decoder final : public audio::Source {
public:
    // Takes ownership of the open descriptor `fd` (closed on failure too). `byte_len` is 0 when
    // unknown; `hint` is the lower-case file extension or empty.
    static std::expected<std::unique_ptr<Decoder>, std::string>
    open(int fd, std::uint64_t byte_len, const std::string& hint, DecoderOptions options);

    ~Decoder() override;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    std::size_t read(float* out, std::size_t frames) override;
    std::uint32_t sample_rate() const override { return rate_; }
    std::uint16_t channels() const override { return channels_; }
    std::optional<audio::Duration> total_duration() const override { return duration_; }
    // Lands on the exact frame floor(position x rate / 1e9): seeks about 200 ms early, then
    // decodes and drops up to the target.
    std::expected<void, std::string> try_seek(audio::Duration position) override;

private:
    Decoder() = default;

    // Makes sure a decoded frame with unread samples is at hand; false at the end.
    bool ensure_frame();
    // Decodes the next frame; false at the end of the stream.
    bool decode_next();
    // Takes the frame just received: trims it and records where it starts.
    bool accept_frame();
    // Copies `n` frames of the current decoded frame, from the read position, into `out`.
    void copy_out(float* out, std::size_t n);
    void use_frame_format();

    int fd_ = -1;
    std::uint64_t byte_len_ = 0;
    DecoderOptions options_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVStream* stream_ = nullptr;
    int stream_index_ = -1;
    std::int64_t start_time_ = 0; // in stream time base

    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
    std::optional<audio::Duration> duration_;
    // Declared length in frames, where the container states one that the decoder doesn't
    // enforce itself (AAC end padding in MP4).
    std::optional<std::int64_t> declared_frames_;
    bool trim_to_declared_ = false;
    bool exact_timestamps_ = true;
    // Encoder priming still in the decoded stream (iTunSMPB), cut by the decoder itself.
    std::int64_t priming_ = 0;

    bool have_frame_ = false;
    std::size_t frame_pos_ = 0;    // frames of the current frame already read
    std::size_t frame_len_ = 0;    // usable frames of the current frame
    std::int64_t frame_start_ = 0; // stream position (in frames) of the current frame's first
    std::int64_t next_start_ = 0;  // stream position of the next frame to come
    bool resync_ = false;          // take the next frame's position from its timestamp
    bool resync_failed_ = false;
    bool draining_ = false;
    bool ended_ = false;
    bool decode_errors_ = false; // a packet or frame failed to decode since opening
};

// Opens `path` and builds a decoder for it (errors carry "couldn't open {path}: ..." or
// "couldn't decode {path}: ...").
Result<std::unique_ptr<Decoder>> open_decoder(const std::filesystem::path& path,
                                              DecoderOptions options = {});

} // namespace fenwa::engine
