#include "engine/decoder.hpp"

#include "engine/mp3_gapless.hpp"

#include "util/unicode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::engine {

namespace {

constexpr int IO_BUFFER_SIZE = 8 * 1024;
// How far before the target a seek lands, so that decoders with inter-frame state (the MP3 bit
// reservoir, MDCT overlap) have settled when the target frame comes out.
constexpr std::int64_t SEEK_PREROLL_NS = 200'000'000;
// A decoder that fails this many times in a row without taking a new packet is stuck.
constexpr int MAX_RECEIVE_ERRORS = 64;

std::string av_error_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

int read_packet(void* opaque, std::uint8_t* buf, int size) {
    int fd = *static_cast<int*>(opaque);
    for (;;) {
        ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

struct IoState {
    int fd;
    std::uint64_t byte_len;
};

std::int64_t seek_stream(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<IoState*>(opaque);
    if (whence & AVSEEK_SIZE)
        return io->byte_len > 0 ? static_cast<std::int64_t>(io->byte_len) : AVERROR(ENOSYS);
    whence &= ~AVSEEK_FORCE;
    off_t r = ::lseek(io->fd, static_cast<off_t>(offset), whence);
    return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
}

// Demuxers that follow references to other files or addresses (playlists, manifests) must not
// reach beyond the file the user chose.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Converts `n` frames starting at frame `from` of a decoded frame into interleaved float.
template <class T, class F>
void convert(const AVFrame* frame, bool planar, int channels, std::size_t from, std::size_t n,
             float* out, F to_float) {
    if (planar) {
        for (int c = 0; c < channels; ++c) {
            const T* src = reinterpret_cast<const T*>(frame->extended_data[c]) + from;
            float* dst = out + c;
            for (std::size_t i = 0; i < n; ++i, dst += channels)
                *dst = to_float(src[i]);
        }
    } else {
        const T* src = reinterpret_cast<const T*>(frame->extended_data[0]) + from * channels;
        std::size_t count = n * static_cast<std::size_t>(channels);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = to_float(src[i]);
    }
}

std::int64_t frames_at(audio::Duration position, std::uint32_t rate) {
    if (position.count() <= 0)
        return 0;
    auto product = static_cast<unsigned __int128>(position.count()) * rate;
    auto frames = product / 1'000'000'000u;
    return frames > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX
                                                              : static_cast<std::int64_t>(frames);
}

struct ItunesGapless {
    std::int64_t priming;
    std::int64_t frames;
};

// The iTunSMPB tag: hex words, the second the priming, the third the filler, the fourth the
// length of the audio in frames.
std::optional<ItunesGapless> itunes_gapless(const AVFormatContext* format, const AVStream* stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "iTunSMPB", nullptr, 0);
    if (!tag)
        tag = av_dict_get(format->metadata, "iTunSMPB", nullptr, 0);
    if (!tag || !tag->value)
        return std::nullopt;
    unsigned priming = 0, filler = 0;
    unsigned long long frames = 0;
    if (std::sscanf(tag->value, "%*x %x %x %llx", &priming, &filler, &frames) != 3)
        return std::nullopt;
    if (priming >= 1u << 16 || frames == 0 || frames > (1ull << 40))
        return std::nullopt;
    return ItunesGapless{static_cast<std::int64_t>(priming), static_cast<std::int64_t>(frames)};
}

} // namespace

std::expected<std::unique_ptr<Decoder>, std::string>
Decoder::open(int fd, std::uint64_t byte_len, const std::string& hint, DecoderOptions options) {
    std::unique_ptr<Decoder> d(new Decoder());
    d->fd_ = fd;
    d->byte_len_ = byte_len;
    d->options_ = options;

    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_SIZE));
    if (!buffer)
        return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    auto* state = new IoState{fd, byte_len};
    d->io_ =
        avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, state, read_packet, nullptr, seek_stream);
    if (!d->io_) {
        delete state;
        av_free(buffer);
        return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    }
    d->io_->seekable = AVIO_SEEKABLE_NORMAL;

    d->format_ = avformat_alloc_context();
    if (!d->format_)
        return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    d->format_->pb = d->io_;
    d->format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    d->format_->io_open = refuse_nested_open;
    // The extension only steers probing; the content decides.
    std::string url = hint.empty() ? std::string("stream") : "stream." + hint;
    int r = avformat_open_input(&d->format_, url.c_str(), nullptr, nullptr);
    if (r < 0) {
        d->format_ = nullptr; // freed by avformat_open_input on failure
        return std::unexpected(av_error_text(r));
    }
    r = avformat_find_stream_info(d->format_, nullptr);
    if (r < 0)
        return std::unexpected(av_error_text(r));

    const AVCodec* codec = nullptr;
    r = av_find_best_stream(d->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (r < 0)
        return std::unexpected(r == AVERROR_STREAM_NOT_FOUND ? std::string("no audio track found")
                                                             : av_error_text(r));
    if (!codec)
        return std::unexpected(std::string("no decoder for this audio format"));
    d->stream_index_ = r;
    d->stream_ = d->format_->streams[r];
    for (unsigned i = 0; i < d->format_->nb_streams; ++i)
        if (static_cast<int>(i) != r)
            d->format_->streams[i]->discard = AVDISCARD_ALL;
    d->start_time_ = d->stream_->start_time == AV_NOPTS_VALUE ? 0 : d->stream_->start_time;

    d->codec_ = avcodec_alloc_context3(codec);
    if (!d->codec_)
        return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    r = avcodec_parameters_to_context(d->codec_, d->stream_->codecpar);
    if (r < 0)
        return std::unexpected(av_error_text(r));
    d->codec_->pkt_timebase = d->stream_->time_base;
    d->codec_->thread_count = 1;
    r = avcodec_open2(d->codec_, codec, nullptr);
    if (r < 0)
        return std::unexpected(av_error_text(r));

    d->packet_ = av_packet_alloc();
    d->frame_ = av_frame_alloc();
    if (!d->packet_ || !d->frame_)
        return std::unexpected(av_error_text(AVERROR(ENOMEM)));

    // Landing on the exact sample needs timestamps at least as fine as one sample. Matroska's
    // are milliseconds, and the WAVE demuxer estimates ADPCM positions from the bit rate.
    {
        const AVRational tb = d->stream_->time_base;
        int rate = d->stream_->codecpar->sample_rate;
        bool adpcm = d->stream_->codecpar->codec_id >= AV_CODEC_ID_ADPCM_IMA_QT &&
                     d->stream_->codecpar->codec_id < AV_CODEC_ID_AMR_NB;
        d->exact_timestamps_ = !adpcm && tb.num > 0 && tb.den > 0 && rate > 0 &&
                               static_cast<std::int64_t>(tb.num) * rate <= tb.den;
    }

    // MP4 states the presentation length in its edit list; FFmpeg drops the AAC priming at the
    // start itself but leaves the filler of the last frame, so the tail is cut to that length.
    const char* demuxer = d->format_->iformat ? d->format_->iformat->name : "";
    const bool mp4 = std::strstr(demuxer, "mp4") != nullptr;
    d->trim_to_declared_ = mp4 && d->stream_->duration > 0;
    // iTunes-style files state priming, filler and length in an iTunSMPB tag instead of an
    // edit list. It applies only where the track's timeline still holds the priming; where an
    // edit list already cut it, the edit list governs.
    if (mp4) {
        if (auto smpb = itunes_gapless(d->format_, d->stream_)) {
            std::int64_t timeline = av_rescale_q(d->stream_->duration, d->stream_->time_base,
                                                 AVRational{1, d->stream_->codecpar->sample_rate});
            if (d->stream_->duration > 0 && d->stream_->codecpar->sample_rate > 0 &&
                timeline >= smpb->priming + smpb->frames) {
                d->priming_ = smpb->priming;
                d->next_start_ = -smpb->priming;
                d->declared_frames_ = smpb->frames;
                d->trim_to_declared_ = false;
            }
        }
    }

    // The first frame tells the real format (HE-AAC, for one, decodes at twice the rate that
    // the container states).
    if (d->decode_next()) {
        d->use_frame_format();
    } else {
        // A well-formed file may hold no samples at all (a WAVE header with an empty data
        // chunk): it plays as a stream that ends at once, like any other short track. A stream
        // whose packets all failed, or whose format nothing states, is no audio.
        const AVCodecParameters* par = d->stream_->codecpar;
        if (!d->ended_ || d->decode_errors_ || par->sample_rate <= 0 ||
            par->ch_layout.nb_channels <= 0 || par->ch_layout.nb_channels > 255)
            return std::unexpected(std::string("the file holds no audio"));
        d->rate_ = static_cast<std::uint32_t>(par->sample_rate);
        d->channels_ = static_cast<std::uint16_t>(par->ch_layout.nb_channels);
    }

    if (d->trim_to_declared_) {
        d->declared_frames_ =
            av_rescale_q_rnd(d->stream_->duration, d->stream_->time_base,
                             AVRational{1, static_cast<int>(d->rate_)}, AV_ROUND_NEAR_INF);
        d->duration_ = audio::Duration(
            av_rescale_q(d->stream_->duration, d->stream_->time_base, AVRational{1, 1000000000}));
    } else if (d->priming_ > 0 && d->declared_frames_) {
        d->duration_ = audio::Duration(av_rescale(*d->declared_frames_, 1000000000, d->rate_));
    } else if (d->stream_->duration > 0) {
        d->duration_ = audio::Duration(
            av_rescale_q(d->stream_->duration, d->stream_->time_base, AVRational{1, 1000000000}));
    } else if (d->format_->duration > 0) {
        d->duration_ = audio::Duration(d->format_->duration * (1000000000 / AV_TIME_BASE));
    }
    // The stream length of an MP3 counts the delay and filler that the reader cuts.
    if (std::strcmp(demuxer, "mp3") == 0 && d->rate_ > 0) {
        if (auto frames = mp3_gapless_frames(d->fd_))
            d->duration_ = audio::Duration(av_rescale(*frames, 1000000000, d->rate_));
    }
    // Applies the cut to the first frame too, for files shorter than one frame.
    if (d->declared_frames_ &&
        d->frame_start_ + static_cast<std::int64_t>(d->frame_len_) > *d->declared_frames_)
        d->frame_len_ = static_cast<std::size_t>(
            std::max<std::int64_t>(0, *d->declared_frames_ - d->frame_start_));
    return d;
}

Decoder::~Decoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_)
        avformat_close_input(&format_);
    if (io_) {
        delete static_cast<IoState*>(io_->opaque);
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0)
        ::close(fd_);
}

void Decoder::use_frame_format() {
    rate_ = static_cast<std::uint32_t>(frame_->sample_rate);
    channels_ = static_cast<std::uint16_t>(frame_->ch_layout.nb_channels);
}

bool Decoder::accept_frame() {
    int n = frame_->nb_samples;
    int ch = frame_->ch_layout.nb_channels;
    if (n <= 0 || ch <= 0 || ch > 255 || frame_->sample_rate <= 0)
        return false;
    if (resync_) {
        std::int64_t pts = frame_->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = frame_->pts;
        if (pts == AV_NOPTS_VALUE) {
            resync_failed_ = true;
            return false;
        }
        next_start_ = av_rescale_q_rnd(pts - start_time_, stream_->time_base,
                                       AVRational{1, frame_->sample_rate}, AV_ROUND_NEAR_INF) -
                      priming_;
        resync_ = false;
    }
    frame_start_ = next_start_;
    next_start_ += n;
    frame_pos_ = 0;
    frame_len_ = static_cast<std::size_t>(n);
    if (frame_start_ < 0) {
        // Priming before the first real sample.
        if (-frame_start_ >= n)
            return false;
        frame_pos_ = static_cast<std::size_t>(-frame_start_);
    }
    if (declared_frames_) {
        if (frame_start_ >= *declared_frames_) {
            ended_ = true;
            return false;
        }
        if (next_start_ > *declared_frames_)
            frame_len_ = static_cast<std::size_t>(*declared_frames_ - frame_start_);
    }
    return true;
}

bool Decoder::decode_next() {
    have_frame_ = false;
    if (ended_)
        return false;
    int receive_errors = 0;
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            if (accept_frame()) {
                have_frame_ = true;
                return true;
            }
            av_frame_unref(frame_);
            if (ended_ || resync_failed_)
                return false;
            continue;
        }
        if (r == AVERROR_EOF) {
            ended_ = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            // A frame that fails to decode is dropped; the next packet may be fine.
            decode_errors_ = true;
            if (++receive_errors > MAX_RECEIVE_ERRORS) {
                ended_ = true;
                return false;
            }
            if (draining_)
                continue;
        }
        if (draining_) {
            ended_ = true;
            return false;
        }
        r = av_read_frame(format_, packet_);
        if (r < 0) {
            // The end of the file, or a read error, which ends the stream all the same; what the
            // decoder still holds comes out first.
            draining_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index != stream_index_) {
            av_packet_unref(packet_);
            continue;
        }
        r = avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        // A packet the decoder refuses is skipped.
        if (r < 0 && r != AVERROR(EAGAIN))
            decode_errors_ = true;
        receive_errors = 0;
    }
}

bool Decoder::ensure_frame() {
    if (have_frame_ && frame_pos_ < frame_len_)
        return true;
    if (have_frame_)
        av_frame_unref(frame_);
    return decode_next();
}

void Decoder::copy_out(float* out, std::size_t n) {
    int ch = frame_->ch_layout.nb_channels;
    auto fmt = static_cast<AVSampleFormat>(frame_->format);
    bool planar = av_sample_fmt_is_planar(fmt);
    std::size_t from = frame_pos_;
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_FLT:
        if (!planar) {
            std::memcpy(out, reinterpret_cast<const float*>(frame_->extended_data[0]) + from * ch,
                        n * static_cast<std::size_t>(ch) * sizeof(float));
        } else {
            convert<float>(frame_, true, ch, from, n, out, [](float v) { return v; });
        }
        break;
    case AV_SAMPLE_FMT_S16:
        convert<std::int16_t>(frame_, planar, ch, from, n, out, [](std::int16_t v) {
            return static_cast<float>(v) * (1.0f / 32768.0f);
        });
        break;
    case AV_SAMPLE_FMT_S32:
        convert<std::int32_t>(frame_, planar, ch, from, n, out, [](std::int32_t v) {
            return static_cast<float>(v) * (1.0f / 2147483648.0f);
        });
        break;
    case AV_SAMPLE_FMT_U8:
        convert<std::uint8_t>(frame_, planar, ch, from, n, out, [](std::uint8_t v) {
            return static_cast<float>(static_cast<int>(v) - 128) * (1.0f / 128.0f);
        });
        break;
    case AV_SAMPLE_FMT_DBL:
        convert<double>(frame_, planar, ch, from, n, out,
                        [](double v) { return static_cast<float>(v); });
        break;
    case AV_SAMPLE_FMT_S64:
        convert<std::int64_t>(frame_, planar, ch, from, n, out, [](std::int64_t v) {
            return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
        });
        break;
    default:
        std::memset(out, 0, n * static_cast<std::size_t>(ch) * sizeof(float));
        break;
    }
}

std::size_t Decoder::read(float* out, std::size_t frames) {
    std::size_t written = 0;
    const std::uint32_t rate = rate_;
    const std::uint16_t channels = channels_;
    while (written < frames && ensure_frame()) {
        if (static_cast<std::uint32_t>(frame_->sample_rate) != rate ||
            frame_->ch_layout.nb_channels != channels)
            break;
        std::size_t n = std::min(frames - written, frame_len_ - frame_pos_);
        copy_out(out + written * channels, n);
        frame_pos_ += n;
        written += n;
    }
    // Look ahead, so that the format reported after this call is the one of the frames to come.
    if (ensure_frame())
        use_frame_format();
    return written;
}

std::expected<void, std::string> Decoder::try_seek(audio::Duration position) {
    if (!options_.allow_seek)
        return std::unexpected(std::string("seeking is disabled for this stream"));
    if (rate_ == 0)
        return std::unexpected(std::string("the stream has no sample rate"));
    if (!exact_timestamps_)
        return std::unexpected(
            std::string("the stream's timestamps are too coarse for an exact seek"));
    const std::int64_t target = frames_at(position, rate_);
    std::int64_t early_ns = position.count() - SEEK_PREROLL_NS;
    std::int64_t ts =
        av_rescale_q(early_ns, AVRational{1, 1000000000}, stream_->time_base) + start_time_ +
        av_rescale_q(priming_, AVRational{1, static_cast<int>(rate_)}, stream_->time_base);
    int r = av_seek_frame(format_, stream_index_, ts, AVSEEK_FLAG_BACKWARD);
    // Landing before the first packet reaches MP4's priming frames, which the decoder needs to
    // rebuild the start; demuxers without such packets refuse the time instead.
    if (r < 0 && ts < start_time_)
        r = av_seek_frame(format_, stream_index_, start_time_, AVSEEK_FLAG_BACKWARD);
    if (r < 0)
        return std::unexpected(av_error_text(r));
    avcodec_flush_buffers(codec_);
    if (have_frame_)
        av_frame_unref(frame_);
    have_frame_ = false;
    draining_ = false;
    ended_ = false;
    resync_ = true;
    resync_failed_ = false;

    while (decode_next()) {
        std::int64_t end = frame_start_ + static_cast<std::int64_t>(frame_len_);
        if (frame_start_ > target)
            return std::unexpected(std::string("the seek landed after the target"));
        if (end > target) {
            frame_pos_ = static_cast<std::size_t>(target - frame_start_);
            use_frame_format();
            return {};
        }
        av_frame_unref(frame_);
    }
    if (resync_failed_)
        return std::unexpected(std::string("the stream has no timestamps to seek by"));
    return {}; // the target lies at or past the end
}

Result<std::unique_ptr<Decoder>> open_decoder(const std::filesystem::path& path,
                                              DecoderOptions options) {
    // FFmpeg reports damaged input on standard error by default; the decoder's own results say
    // what matters, and the audio thread must not write anywhere.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const std::string shown = util::sanitize_utf8(path.string());
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return std::unexpected(AppError::Audio{"couldn't open " + shown + ": " +
                                               IoError::from_errno(err).to_string()});
    }
    std::uint64_t byte_len = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        // A folder opens for reading here, unlike on other systems; it is still no file.
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            return std::unexpected(AppError::Audio{"couldn't open " + shown + ": " +
                                                   IoError::from_errno(EISDIR).to_string()});
        }
        if (st.st_size > 0)
            byte_len = static_cast<std::uint64_t>(st.st_size);
    }

    std::string hint;
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        std::string ext = name.substr(dot + 1);
        if (util::is_valid_utf8(ext)) {
            for (char& c : ext)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            hint = ext;
        }
    }

    auto decoder = Decoder::open(fd, byte_len, hint, options);
    if (!decoder)
        return std::unexpected(
            AppError::Audio{"couldn't decode " + shown + ": " + decoder.error()});
    return std::move(*decoder);
}

} // namespace fenwa::engine
