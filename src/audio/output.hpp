#pragma once

// The output layer: an output stream on a device, with a mixer that plays any number of players.
// A player is a queue of sources played back to back, with a pause flag, a volume and the
// position within the source now playing. Every operation here runs on the thread that owns the
// output (the UI thread); the device's audio thread only pulls the mix and never waits for it.

#include "audio/source.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fenwa::audio {

// The sample format of a device: interleaved 32-bit float frames.
struct Format {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;

    bool operator==(const Format&) const = default;
};

// Failures of the output layer carry the layer's own text.
template <class T> using OutResult = std::expected<T, std::string>;

class Mixer;
struct PlayerCore;

class Player {
public:
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Queues a source behind the ones already queued; it plays right after them with no gap.
    void append(SourcePtr source);
    // Linear factor applied to every sample; not finite or negative counts as 0.
    void set_volume(float volume);
    float volume() const;
    void set_paused(bool paused);
    bool is_paused() const;
    // Time played of the source now playing; restarts at zero when the next queued one begins.
    Duration position() const;
    // Sources appended and not yet played to their end.
    std::size_t queued() const;

private:
    friend class Mixer;
    Player(std::shared_ptr<Mixer> mixer, PlayerCore* core);
    void sync() const;

    std::shared_ptr<Mixer> mixer_;
    PlayerCore* core_;
    // Sample rates of the appended sources not yet known to be finished, oldest first, and
    // how many sources were appended and seen finished (both wrap at 2^16 like the audio
    // thread's counter).
    mutable std::vector<std::uint32_t> rates_;
    std::uint16_t appended_ = 0;
    mutable std::uint16_t finished_seen_ = 0;
};

using PlayerPtr = std::unique_ptr<Player>;

// An open output stream. Dropping it stops the device first, so no callback runs afterwards.
class Output {
public:
    virtual ~Output() = default;

    virtual Format format() const = 0;
    // Name of the device it plays on, as the backend lists it; empty for the system default.
    virtual const std::string& device_name() const = 0;
    // A new player on this output's mixer, volume 1.0. A player that must not make a sound
    // before its owner has set it up is created paused.
    virtual PlayerPtr create_player(bool paused = false) = 0;
};

using OutputPtr = std::unique_ptr<Output>;

// Opens output streams. Names of devices that cannot be read are listed as nullopt.
class Backend {
public:
    virtual ~Backend() = default;
    virtual OutResult<std::vector<std::optional<std::string>>> list_devices() = 0;
    virtual OutResult<OutputPtr> open_default() = 0;
    // The device of that exact name, with its own configuration; fails when no device of the
    // name is present now. By name, because the list may change between listing and opening.
    virtual OutResult<OutputPtr> open_device(const std::string& name) = 0;
};

// The process's SDL audio backend (created on first use; the audio subsystem stays initialised
// while it lives).
std::shared_ptr<Backend> sdl_backend();

} // namespace fenwa::audio
