#pragma once

// The playback engine: one per application, driven only from the UI thread. It plays the
// current track on a player of the output layer, hands over to the next track gaplessly or with
// a crossfade, and sets every player's volume from the user volume, ReplayGain, the preamp and
// the volume cap.

#include "audio/output.hpp"
#include "error/error.hpp"
#include "util/clock.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fenwa {

struct EqParams;
struct AnalyserTap;

// The next song handed to the engine for a gapless hand-over or a crossfade.
struct NextTrack {
    std::filesystem::path path;
    std::optional<audio::Duration> duration;
    std::optional<float> replaygain_db;
    std::optional<std::string> album_key;
};

enum class TickResult : int {
    Idle = 0,
    // The next track became current (gapless hand-over, or a crossfade started since the last
    // tick): the caller advances its queue without restarting playback.
    TrackChanged = 1,
    // The current track finished with nothing behind it: the caller starts the next entry.
    TrackEnded = 2,
};

class Engine {
public:
    using Duration = audio::Duration;

    // Never fails: without a usable output it logs a warning and the first `play` tries again.
    Engine(util::Clock& clock, std::shared_ptr<audio::Backend> backend);
    ~Engine();
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) = delete;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- Written by the application directly. ---
    bool gapless = true;
    Duration crossfade{0}; // zero: off; the application keeps it at 8 s or less
    bool smart_crossfade = false;
    std::shared_ptr<EqParams> eq;
    std::shared_ptr<AnalyserTap> analyser;

    // --- Playing one track. ---
    // `device` names the output to open when none is open yet. `start_paused` makes the new
    // player silent from its first sample (a restored session), which play-then-pause is not.
    Result<void> play(const std::filesystem::path& path, Duration start,
                      std::optional<float> replaygain_db, std::optional<Duration> duration,
                      std::optional<std::string> device, std::optional<std::string> album_key,
                      bool start_paused = false);
    void stop();
    Result<void> seek(Duration position);
    Duration position() const;
    std::optional<Duration> remaining() const;
    void pause();
    bool resume();
    bool is_paused() const;
    Result<void> set_current_album_key(std::optional<std::string> key);

    // --- Moving to the next track. ---
    bool next_track_due() const;
    Result<void> advance_when_due(const std::optional<NextTrack>& next);
    bool same_album_as_current(const std::optional<std::string>& album_key) const;
    Result<void> append_gapless(const std::filesystem::path& path,
                                std::optional<float> replaygain_db,
                                std::optional<Duration> duration,
                                std::optional<std::string> album_key);
    Result<void> start_crossfade(const std::filesystem::path& path,
                                 std::optional<float> replaygain_db,
                                 std::optional<Duration> duration,
                                 std::optional<std::string> album_key);
    TickResult tick();

    // --- Volume chain. ---
    void set_volume(float volume);
    void set_preamp(float db);
    void set_max_volume(float volume);
    void set_replaygain(std::optional<float> gain_db);
    // clamp(volume x factor x 10^(preamp/20), 0, cap): what a player with that ReplayGain factor
    // is set to.
    float effective_volume(float replaygain_factor) const;

    // --- Output devices. ---
    Result<void> ensure_output(const std::optional<std::string>& device);
    Result<void> switch_output_device(const std::optional<std::string>& device);

    // --- State for the application and the UI. ---
    bool has_output() const { return output_ != nullptr; }
    const audio::Output* output() const { return output_.get(); }
    bool has_current_player() const { return current_ != nullptr; }
    bool has_fading_player() const { return fading_ != nullptr; }
    // Sources the current player holds that have not finished; 0 without a current player.
    std::size_t current_player_queued() const { return current_ ? current_->queued() : 0; }
    const std::optional<std::filesystem::path>& current_path() const { return current_path_; }
    std::optional<Duration> current_duration() const { return current_duration_; }
    std::optional<float> current_replaygain() const { return current_replaygain_; }
    const std::optional<std::string>& current_album_key() const { return current_album_key_; }
    Duration seek_base() const { return seek_base_; }
    const std::optional<NextTrack>& queued() const { return queued_; }
    bool gapless_queued() const { return gapless_queued_; }
    bool crossfading() const { return crossfading_; }
    bool change_pending() const { return change_pending_; }
    bool track_active() const { return track_active_; }
    Duration fade_length() const { return fade_length_; }
    Duration fade_elapsed() const { return fade_elapsed_; }
    float volume() const { return volume_; }
    float preamp_db() const { return preamp_db_; }
    float max_volume() const { return max_volume_; }
    float replaygain_factor() const { return replaygain_factor_; }
    float fading_replaygain_factor() const { return fading_replaygain_factor_; }
    // The volume each player is set to now (nullopt without that player).
    std::optional<float> current_player_volume() const;
    std::optional<float> fading_player_volume() const;

private:
    Result<void> start(const std::filesystem::path& path, Duration start,
                       std::optional<float> replaygain_db, std::optional<Duration> duration,
                       const std::optional<std::string>& device,
                       std::optional<std::string> album_key, bool start_paused);
    void apply_volume(audio::Player& player, float factor) const;
    void release_fading();
    void end_crossfade();
    bool due() const;

    util::Clock* clock_;
    std::shared_ptr<audio::Backend> backend_;
    audio::OutputPtr output_;
    audio::PlayerPtr current_;
    audio::PlayerPtr fading_;
    std::optional<std::filesystem::path> current_path_;
    std::optional<Duration> current_duration_;
    std::optional<float> current_replaygain_;
    std::optional<std::string> current_album_key_;
    Duration seek_base_{0};
    std::optional<util::Instant> started_at_;
    std::optional<NextTrack> queued_;
    Duration fade_length_{0};
    Duration fade_elapsed_{0};
    bool crossfading_ = false;
    bool change_pending_ = false;
    bool gapless_queued_ = false;
    bool track_active_ = false;
    float volume_ = 0.8f;
    float replaygain_factor_ = 1.0f;
    float fading_replaygain_factor_ = 1.0f;
    float preamp_db_ = 0.0f;
    float max_volume_ = 1.0f;
};

namespace engine {

// Names of the output devices of the default audio host, in the backend's order; devices whose
// name can't be read are left out; empty when they can't be listed. Any thread.
std::vector<std::string> output_device_names(audio::Backend& backend);
std::vector<std::string> output_device_names();

// 10^(clamp(g, -20, 20) / 20) clamped to 0.05..8 for a finite gain, else 1.
float replaygain_factor(std::optional<float> gain_db);

} // namespace engine

} // namespace fenwa
