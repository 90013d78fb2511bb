#pragma once

// The mixer behind every output. The owner thread talks to the audio thread only through
// intrusive lock-free stacks (commands in, retired objects out) and a few atomics per player, so
// the audio thread never waits for the owner, never allocates and never frees: whatever it is
// done with goes back to the owner thread, which frees it on its next call.

#include "audio/output.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

namespace fenwa::audio {

// Anything the audio thread hands back to the owner thread to be freed.
struct Retired {
    Retired* retire_next = nullptr;
    virtual ~Retired() = default;
};

// Treiber stack over an intrusive link. Any thread pushes; one thread takes everything at once,
// so no node is ever popped singly and the ABA problem cannot arise.
template <class T, T* T::*Link> class AtomicStack {
public:
    void push(T* node) noexcept {
        T* head = head_.load(std::memory_order_relaxed);
        do {
            node->*Link = head;
        } while (!head_.compare_exchange_weak(head, node, std::memory_order_release,
                                              std::memory_order_relaxed));
    }
    // Newest first.
    T* take_all() noexcept { return head_.exchange(nullptr, std::memory_order_acquire); }
    bool empty() const noexcept { return head_.load(std::memory_order_relaxed) == nullptr; }

private:
    std::atomic<T*> head_{nullptr};
};

// Converts one input format to the device format with libswresample. Built on the owner thread.
struct Converter final : Retired {
    ~Converter() override;

    // Never null; `swr` is null when the conversion cannot be set up, and the audio thread then
    // drops the source instead of playing it wrongly.
    static Converter* make(Format in, Format out);
    void prime(Format out);

    SwrContext* swr = nullptr;
    Format in;
    bool resampling = false;
    // The input ended or changes format: the resampler's last samples are being drained.
    bool draining = false;
    // Frames of output still owed to the silence the converter was primed with; dropped
    // before the first real output.
    std::size_t skip_out = 0;

    // Runs the conversion; returns the frames written to `out` (negative on error) after
    // dropping what is still owed to the priming.
    int convert(float* out, std::size_t out_frames, std::size_t channels, const float* in,
                std::size_t in_frames, bool flush) noexcept;
};

struct Entry;
struct PlayerCore;

struct Command {
    enum class Kind : std::uint8_t { AddPlayer, RemovePlayer, Append };
    Command* next = nullptr;
    Kind kind = Kind::Append;
    PlayerCore* player = nullptr;
    Entry* entry = nullptr;
};

// One queued source with what the audio thread needs to play it.
struct Entry final : Retired {
    ~Entry() override;

    Command command;
    SourcePtr source;
    Converter* prepared = nullptr; // for the source's format at append time; owned
    std::vector<float> input;      // conversion input, sized at append
    Entry* fifo_next = nullptr;
};

struct PlayerCore final : Retired {
    ~PlayerCore() override;

    Command add_command;
    Command remove_command;

    // Shared with the owner.
    std::atomic<float> volume{1.0f};
    std::atomic<bool> paused{false};
    // Sources finished (low 16 bits of the count) in the top 16 bits, and the nanoseconds
    // played of the source now playing in the low 48, published together so that the owner
    // never pairs a new source's count with the old source's time.
    std::atomic<std::uint64_t> progress{0};
    // A source changed format midway to one no converter was built for: the audio thread asks
    // for one here (rate << 16 | channels) and the owner thread delivers it.
    std::atomic<std::uint64_t> wanted{0};
    std::atomic<Converter*> delivered{nullptr};

    // Audio thread only.
    Entry* head = nullptr;
    Entry* tail = nullptr;
    Converter* conv = nullptr;
    std::uint16_t finished = 0;
    std::uint64_t ns_before = 0; // time played before the current rate began
    std::uint64_t frames_at_rate = 0;
    std::uint32_t rate = 0;
    PlayerCore* prev = nullptr;
    PlayerCore* next = nullptr;
    bool active = false;
    bool remove_pending = false;
};

class Mixer : public std::enable_shared_from_this<Mixer> {
public:
    // `max_block`: the most frames one pass mixes; longer requests are mixed in passes.
    Mixer(Format format, std::size_t max_block);
    // Only once no audio thread calls `render` any more.
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    Format format() const { return format_; }

    // Owner thread.
    PlayerPtr create_player(bool paused);
    void post(Command* command);
    void release(PlayerCore* core);
    // Frees what the audio thread retired and builds converters it asked for.
    void collect();

    // Audio thread: writes `frames` interleaved frames of the mix to `out`.
    void render(float* out, std::size_t frames) noexcept;

private:
    void take_commands() noexcept;
    void unlink(PlayerCore* core) noexcept;
    std::size_t fill(PlayerCore* core, float* out, std::size_t frames) noexcept;
    void finish_entry(PlayerCore* core) noexcept;
    void advance(PlayerCore* core, std::size_t frames, std::uint32_t rate) noexcept;
    void publish(PlayerCore* core) noexcept;
    void drop_converter(PlayerCore* core) noexcept;
    Converter* take_delivered(PlayerCore* core, Format format) noexcept;
    void retire(Retired* item) noexcept { retired_.push(item); }

    Format format_;
    std::size_t max_block_;
    std::vector<float> scratch_;
    AtomicStack<Command, &Command::next> commands_;
    AtomicStack<Retired, &Retired::retire_next> retired_;
    PlayerCore* active_ = nullptr;  // audio thread only
    std::vector<PlayerCore*> live_; // owner thread: players not yet released
};

// An output whose device calls `Mixer::render`.
class MixerOutput : public Output {
public:
    MixerOutput(std::shared_ptr<Mixer> mixer, std::string device_name)
        : mixer_(std::move(mixer)), device_name_(std::move(device_name)) {}
    Format format() const override { return mixer_->format(); }
    const std::string& device_name() const override { return device_name_; }
    PlayerPtr create_player(bool paused) override { return mixer_->create_player(paused); }

protected:
    std::shared_ptr<Mixer> mixer_;
    std::string device_name_;
};

} // namespace fenwa::audio
