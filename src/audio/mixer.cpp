/*
 * Mixes players on an audio thread while allocation and freeing stay on the owner thread. The
 * owner posts commands embedded in the objects they concern: add player, remove player, append
 * source. `render` applies them at the start of each call. Objects the audio thread is finished
 * with are retired, and the owner's `collect` frees them. When a source needs a converter that was
 * not built on append, the audio thread publishes the wanted format and plays that player silent
 * until `collect` builds one and hands it back through `delivered`. Position and finished count
 * travel to `Player` packed in one atomic.
 */
#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace fenwa::audio {

namespace {

// Frames of input converted per step; big enough to keep the converter's per-call overhead
// small, small enough that a pass never reads far ahead of what it plays.
constexpr std::size_t INPUT_CHUNK = 1024;
// The low 48 bits hold nanoseconds (about 78 hours); the top 16 bits hold the count of finished
// entries.
constexpr std::uint64_t NS_MASK = (std::uint64_t{1} << 48) - 1;

// Rate in the upper bits, channels in the low 16. For example, 48000 Hz stereo packs to
// 3145728002. Any format with channels is non-zero, which lets 0 in `wanted` mean no request.
std::uint64_t pack_format(Format f) {
    return (std::uint64_t{f.sample_rate} << 16) | std::uint64_t{f.channels};
}
Format unpack_format(std::uint64_t v) {
    return {static_cast<std::uint32_t>(v >> 16), static_cast<std::uint16_t>(v & 0xffff)};
}

// Reverses a newest-first command list into arrival order.
Command* reverse(Command* list) {
    Command* out = nullptr;
    while (list) {
        Command* next = list->next;
        list->next = out;
        out = list;
        list = next;
    }
    return out;
}

} // namespace

Converter::~Converter() {
    swr_free(&swr);
}

// Always returns a converter. `swr` is null when a rate or channel count is zero, or when setup or
// priming fails, and `fill` then skips the source. `resampling` is set even in those cases.
Converter* Converter::make(Format in, Format out) {
    auto* c = new Converter;
    c->in = in;
    c->resampling = in.sample_rate != out.sample_rate;
    if (in.channels == 0 || out.channels == 0 || in.sample_rate == 0 || out.sample_rate == 0)
        return c;
    AVChannelLayout in_layout{};
    AVChannelLayout out_layout{};
    av_channel_layout_default(&in_layout, in.channels);
    av_channel_layout_default(&out_layout, out.channels);
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLT,
                                 static_cast<int>(out.sample_rate), &in_layout, AV_SAMPLE_FMT_FLT,
                                 static_cast<int>(in.sample_rate), 0, nullptr);
    // With one input and a stride of 1, entry o of the matrix is the gain for output channel o, so
    // only the first two outputs carry the signal.
    if (rc >= 0 && swr && in.channels == 1 && out.channels >= 2) {
        // A mono recording belongs at full level in both front speakers; the library's
        // default would lower it by 3 dB.
        std::vector<double> matrix(out.channels, 0.0);
        matrix[0] = 1.0;
        matrix[1] = 1.0;
        rc = swr_set_matrix(swr, matrix.data(), 1);
    }
    if (rc >= 0 && swr)
        rc = swr_init(swr);
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    if (rc < 0)
        swr_free(&swr);
    c->swr = swr;
    if (swr)
        c->prime(out);
    return c;
}

// The library sizes its buffers on its first conversions. Doing those here, on the owner
// thread, with silence keeps every allocation off the audio thread. The silence is a whole
// number of the rates' common periods, so the resampler ends it at phase zero and the real
// input continues exactly as if it came first; the output still owed to the silence (the
// filter's delay) is dropped on the audio thread.
void Converter::prime(Format out) {
    // For example, 44100 → 48000 Hz has a gcd of 300, giving a period of 147 input frames. The
    // smallest multiple of at least 4096 is 4116 frames, which owe 4480 output frames.
    const std::uint64_t period = in.sample_rate / std::gcd(in.sample_rate, out.sample_rate);
    std::uint64_t frames = period;
    while (frames < 4 * INPUT_CHUNK)
        frames += period;
    std::uint64_t owed = frames * out.sample_rate / in.sample_rate;
    std::vector<float> silence(frames * in.channels, 0.0f);
    // Every call writes at the start of `sink`, so it only needs room for one call, with 64 frames
    // to spare.
    std::vector<float> sink((owed + 64) * out.channels);
    const auto* in_bytes = reinterpret_cast<const std::uint8_t*>(silence.data());
    auto* out_bytes = reinterpret_cast<std::uint8_t*>(sink.data());
    const int room = static_cast<int>(owed + 64);
    // Once with little room, so that the library keeps input back as the audio thread's small
    // passes make it do, then in one piece; each round is drained of what it can give.
    std::uint64_t given = 0;
    for (int first_room : {16, room}) {
        int got = swr_convert(swr, &out_bytes, first_room, &in_bytes, static_cast<int>(frames));
        while (got > 0) {
            given += static_cast<std::uint64_t>(got);
            got = swr_convert(swr, &out_bytes, room, &in_bytes, 0);
        }
        if (got < 0) {
            swr_free(&swr);
            return;
        }
    }
    // Two rounds of `frames` silence went in, so twice `owed` is due. What the library has not yet
    // given becomes `skip_out`; for example, 8960 due and 8900 given leaves 60 to drop.
    owed *= 2;
    skip_out = owed > given ? static_cast<std::size_t>(owed - given) : 0;
}

// Removes `skip_out` leading frames from the output, moving the remainder to the front. The loop
// repeats only while flushing and every frame received was dropped.
int Converter::convert(float* out, std::size_t out_frames, std::size_t channels, const float* in,
                       std::size_t in_frames, bool flush) noexcept {
    auto* out_bytes = reinterpret_cast<std::uint8_t*>(out);
    const auto* in_bytes = reinterpret_cast<const std::uint8_t*>(in);
    for (;;) {
        const int got =
            swr_convert(swr, &out_bytes, static_cast<int>(out_frames), flush ? nullptr : &in_bytes,
                        flush ? 0 : static_cast<int>(in_frames));
        if (got <= 0 || skip_out == 0)
            return got;
        const std::size_t drop = std::min<std::size_t>(skip_out, static_cast<std::size_t>(got));
        skip_out -= drop;
        const std::size_t kept = static_cast<std::size_t>(got) - drop;
        std::memmove(out, out + drop * channels, kept * channels * sizeof(float));
        // A drain that gave only owed frames may have more to give.
        if (kept > 0 || !flush)
            return static_cast<int>(kept);
    }
}

Entry::~Entry() {
    delete prepared;
}

PlayerCore::~PlayerCore() {
    while (head) {
        Entry* next = head->fifo_next;
        delete head;
        head = next;
    }
    delete conv;
    delete delivered.load();
}

// ---------------------------------------------------------------------------------------------
// Player: the owner's handle.

Player::Player(std::shared_ptr<Mixer> mixer, PlayerCore* core)
    : mixer_(std::move(mixer)), core_(core) {}

// The core is not freed here: the audio thread unlinks and retires it when it takes the remove
// command, and a later `collect` frees it.
Player::~Player() {
    // Stopping must not wait for a pause to be lifted.
    core_->paused.store(false, std::memory_order_relaxed);
    mixer_->release(core_);
}

// Builds any converter here, on the owner thread, when the source's format differs from the mix. A
// source with zero channels gets none and is finished by `fill`. The input buffer holds at least
// `INPUT_CHUNK` frames per channel layout; for example, stereo gets 8192 floats, room for 4096
// frames. The entry reaches the audio thread through its own embedded command, so posting
// allocates nothing.
void Player::append(SourcePtr source) {
    mixer_->collect();
    if (!source)
        return;
    auto* entry = new Entry;
    const Format in{source->sample_rate(), source->channels()};
    const Format out = mixer_->format();
    if (in.channels != 0 && in != out)
        entry->prepared = Converter::make(in, out);
    entry->input.resize(INPUT_CHUNK * std::max<std::size_t>(in.channels, 8));
    entry->source = std::move(source);
    entry->command.kind = Command::Kind::Append;
    entry->command.player = core_;
    entry->command.entry = entry;
    ++appended_;
    mixer_->post(&entry->command);
}

void Player::set_volume(float volume) {
    // NaN, infinities and negative values all become 0.
    if (!std::isfinite(volume) || volume < 0.0f)
        volume = 0.0f;
    core_->volume.store(volume, std::memory_order_relaxed);
}

float Player::volume() const {
    return core_->volume.load(std::memory_order_relaxed);
}

void Player::set_paused(bool paused) {
    core_->paused.store(paused, std::memory_order_relaxed);
}

bool Player::is_paused() const {
    return core_->paused.load(std::memory_order_relaxed);
}

Duration Player::position() const {
    mixer_->collect();
    const std::uint64_t p = core_->progress.load(std::memory_order_acquire);
    // Nanoseconds into the current entry; `finish_entry` resets them to 0 for the next one.
    return Duration(static_cast<Duration::rep>(p & NS_MASK));
}

std::size_t Player::queued() const {
    mixer_->collect();
    const std::uint64_t p = core_->progress.load(std::memory_order_acquire);
    const auto finished = static_cast<std::uint16_t>(p >> 48);
    // Both counts are taken modulo 2¹⁶, so the 16-bit finished count wrapping still gives the
    // right difference while fewer than 65536 entries are pending. For example, 65540 appended
    // with finished stored as 2 gives 2.
    return static_cast<std::uint16_t>(appended_ - finished);
}

// ---------------------------------------------------------------------------------------------
// Mixer, owner side.

Mixer::Mixer(Format format, std::size_t max_block)
    : format_(format), max_block_(std::max<std::size_t>(max_block, 64)),
      scratch_(max_block_ * std::max<std::uint16_t>(format.channels, 1)) {}

Mixer::~Mixer() {
    // No audio thread runs any more: finish the queued commands here, then free everything.
    take_commands();
    while (active_) {
        PlayerCore* core = active_;
        unlink(core);
        retire(core);
    }
    collect();
}

// The core's two commands live inside it, so adding and removing never allocate on the audio
// thread. `live_` lists the cores that `collect` may build converters for.
PlayerPtr Mixer::create_player(bool paused) {
    collect();
    auto* core = new PlayerCore;
    core->paused.store(paused, std::memory_order_relaxed);
    core->add_command.kind = Command::Kind::AddPlayer;
    core->add_command.player = core;
    core->remove_command.kind = Command::Kind::RemovePlayer;
    core->remove_command.player = core;
    live_.push_back(core);
    post(&core->add_command);
    return PlayerPtr(new Player(shared_from_this(), core));
}

void Mixer::post(Command* command) {
    commands_.push(command);
}

void Mixer::release(PlayerCore* core) {
    // Leaving `live_` first stops `collect` from building converters for a core about to be
    // retired.
    std::erase(live_, core);
    post(&core->remove_command);
    collect();
}

// Frees what the audio thread retired, then answers each pending converter request. A new
// converter is built only while the slot is empty, so at most one waits per player.
void Mixer::collect() {
    Retired* item = retired_.take_all();
    while (item) {
        Retired* next = item->retire_next;
        delete item;
        item = next;
    }
    for (PlayerCore* core : live_) {
        const std::uint64_t wanted = core->wanted.load(std::memory_order_acquire);
        if (wanted != 0 && core->delivered.load(std::memory_order_acquire) == nullptr)
            core->delivered.store(Converter::make(unpack_format(wanted), format_),
                                  std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------------------------
// Mixer, audio side.

void Mixer::take_commands() noexcept {
    // Commands arrive newest first, so they are reversed and applied in the order they were
    // posted.
    Command* command = reverse(commands_.take_all());
    while (command) {
        Command* next = command->next;
        PlayerCore* core = command->player;
        switch (command->kind) {
        case Command::Kind::AddPlayer:
            // A remove seen while the core was not yet active left it marked, so it is retired
            // here instead of being linked.
            if (core->remove_pending) {
                retire(core);
                break;
            }
            core->active = true;
            core->prev = nullptr;
            core->next = active_;
            if (active_)
                active_->prev = core;
            active_ = core;
            break;
        case Command::Kind::RemovePlayer:
            if (core->active) {
                unlink(core);
                retire(core);
            } else {
                core->remove_pending = true;
            }
            break;
        case Command::Kind::Append: {
            Entry* entry = command->entry;
            entry->fifo_next = nullptr;
            if (core->tail)
                core->tail->fifo_next = entry;
            else
                core->head = entry;
            core->tail = entry;
            break;
        }
        }
        command = next;
    }
}

void Mixer::unlink(PlayerCore* core) noexcept {
    if (core->prev)
        core->prev->next = core->next;
    else
        active_ = core->next;
    if (core->next)
        core->next->prev = core->prev;
    core->prev = core->next = nullptr;
    core->active = false;
}

// Mixes in blocks of at most `max_block_` frames, the size of `scratch_`. A player that gives
// fewer frames than the block adds only those frames, leaving the rest of its share silent. Paused
// players neither read nor advance.
void Mixer::render(float* out, std::size_t frames) noexcept {
    take_commands();
    const std::size_t channels = format_.channels;
    std::memset(out, 0, frames * channels * sizeof(float));
    while (frames > 0) {
        const std::size_t block = std::min(frames, max_block_);
        for (PlayerCore* core = active_; core; core = core->next) {
            if (core->paused.load(std::memory_order_relaxed))
                continue;
            const float volume = core->volume.load(std::memory_order_relaxed);
            const std::size_t got = fill(core, scratch_.data(), block);
            const std::size_t samples = got * channels;
            for (std::size_t i = 0; i < samples; ++i)
                out[i] += volume * scratch_[i];
        }
        out += block * channels;
        frames -= block;
    }
}

// Time in the entry is `ns_before` plus the frames at the current rate in nanoseconds; for
// example, 24000 frames at 48000 Hz add 500000000 ns.
void Mixer::publish(PlayerCore* core) noexcept {
    std::uint64_t ns = core->ns_before;
    if (core->rate != 0)
        ns += core->frames_at_rate * 1'000'000'000ull / core->rate;
    core->progress.store((std::uint64_t{core->finished} << 48) | (ns & NS_MASK),
                         std::memory_order_release);
}

// Frames are counted at the source's rate, as read from it, so position is source time, not
// including converter delay.
void Mixer::advance(PlayerCore* core, std::size_t frames, std::uint32_t rate) noexcept {
    if (rate != core->rate) {
        if (core->rate != 0)
            core->ns_before += core->frames_at_rate * 1'000'000'000ull / core->rate;
        core->frames_at_rate = 0;
        core->rate = rate;
    }
    core->frames_at_rate += frames;
    publish(core);
}

// Removes the head entry, counts it finished and restarts the position at 0. The entry, with any
// converter it still holds, is retired. `core->conv` is kept for the next entry.
void Mixer::finish_entry(PlayerCore* core) noexcept {
    Entry* entry = core->head;
    core->head = entry->fifo_next;
    if (!core->head)
        core->tail = nullptr;
    ++core->finished;
    core->ns_before = 0;
    core->frames_at_rate = 0;
    core->rate = 0;
    publish(core);
    retire(entry);
}

// Leaves the current converter: a resampler first plays out the samples it still holds.
void Mixer::drop_converter(PlayerCore* core) noexcept {
    if (core->conv->resampling && core->conv->swr && !core->conv->draining) {
        core->conv->draining = true;
        return;
    }
    retire(core->conv);
    core->conv = nullptr;
}

// A delivered converter for the current format is taken, and the request is cleared. One built for
// an older request is retired, and the current format is requested instead. Null means the player
// stays silent for now.
Converter* Mixer::take_delivered(PlayerCore* core, Format format) noexcept {
    Converter* got = core->delivered.exchange(nullptr, std::memory_order_acq_rel);
    if (got && got->in == format) {
        core->wanted.store(0, std::memory_order_release);
        return got;
    }
    if (got)
        retire(got);
    core->wanted.store(pack_format(format), std::memory_order_release);
    return nullptr;
}

// Each pass of the loop either produces frames, or changes state and goes round again, or stops.
// It returns fewer than `frames` when the queue is empty or a converter is still awaited.
std::size_t Mixer::fill(PlayerCore* core, float* dst, std::size_t frames) noexcept {
    const std::size_t out_channels = format_.channels;
    std::size_t produced = 0;
    while (produced < frames) {
        float* out = dst + produced * out_channels;
        const std::size_t want = frames - produced;

        // Drains until the converter gives nothing more, then retires it.
        if (core->conv && core->conv->draining) {
            const int n = core->conv->convert(out, want, out_channels, nullptr, 0, true);
            if (n > 0) {
                produced += static_cast<std::size_t>(n);
                continue;
            }
            retire(core->conv);
            core->conv = nullptr;
            continue;
        }

        Entry* entry = core->head;
        if (!entry) {
            // Nothing follows: let a resampler play out its tail now rather than never.
            if (core->conv && core->conv->resampling && core->conv->swr) {
                drop_converter(core);
                continue;
            }
            break;
        }
        Source& source = *entry->source;
        const std::uint16_t channels = source.channels();
        if (channels == 0) {
            finish_entry(core);
            continue;
        }
        const Format format{source.sample_rate(), channels};

        // The format matches the mix: any converter is dropped (a resampler drains first) before
        // reading straight into the output.
        if (format == format_) {
            if (core->conv) {
                drop_converter(core);
                continue;
            }
        } else if (!core->conv || core->conv->in != format) {
            if (core->conv) {
                drop_converter(core);
                continue;
            }
            Converter* conv = nullptr;
            // The converter built on append is tried first; otherwise one is requested from the
            // owner thread.
            if (entry->prepared && entry->prepared->in == format) {
                conv = entry->prepared;
                entry->prepared = nullptr;
            } else {
                conv = take_delivered(core, format);
            }
            if (!conv)
                break; // silence until the owner thread has built the converter
            core->conv = conv;
            if (!conv->swr)
                finish_entry(core); // a format nothing can convert: skip the source
            continue;
        }

        if (!core->conv) {
            const std::size_t n = source.read(out, want);
            if (n == 0) {
                finish_entry(core);
                continue;
            }
            produced += n;
            advance(core, n, format.sample_rate);
            continue;
        }

        Converter& conv = *core->conv;
        if (conv.resampling) {
            // Output the converter can already give before feeding it more.
            const int n = conv.convert(out, want, out_channels, entry->input.data(), 0, false);
            if (n > 0) {
                produced += static_cast<std::size_t>(n);
                continue;
            }
        }
        const std::size_t room = entry->input.size() / channels;
        if (room == 0) {
            finish_entry(core);
            continue;
        }
        // Input frames needed for `want` output frames, plus one against rounding down. For
        // example, 1024 frames at 48000 Hz from 44100 Hz gives 940 + 1 = 941, capped at the
        // buffer's room.
        std::size_t ask = want;
        if (conv.resampling)
            ask = static_cast<std::size_t>(std::uint64_t{want} * format.sample_rate /
                                           format_.sample_rate) +
                  1;
        ask = std::min(ask, room);
        const std::size_t n = source.read(entry->input.data(), ask);
        if (n == 0) {
            finish_entry(core);
            continue;
        }
        advance(core, n, format.sample_rate);
        // May give 0 while the converter holds the input back; the loop then reads again.
        const int got = conv.convert(out, want, out_channels, entry->input.data(), n, false);
        // A conversion error ends both the source and its converter.
        if (got < 0) {
            finish_entry(core);
            retire(core->conv);
            core->conv = nullptr;
            continue;
        }
        produced += static_cast<std::size_t>(got);
    }
    return produced;
}

} // namespace fenwa::audio
