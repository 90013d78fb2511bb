/*
 * Plays one track at a time on an output opened from a backend, and moves to the next either
 * gaplessly (appended to the same player) or by crossfading between two players. play and start
 * build the decoded source and make sure the output is open before touching any state, then create
 * a paused player, set its volume and unpause it; seek and switch_output_device are restarts of
 * the same file at a new offset. tick must be called regularly: it drives the fade-out of the
 * outgoing player, promotes a gapless-queued track once its predecessor has drained, and reports
 * the end of a track. The flags gapless_queued_, crossfading_, track_active_ and change_pending_
 * together decide what due and tick report. Volume is the user volume times the track's ReplayGain
 * factor times the preamp, capped by the maximum volume, and is reapplied whenever one of these
 * changes.
 */
#include "engine/engine.hpp"

#include "audio/fade_in.hpp"
#include "audio/sdl_backend.hpp"
#include "engine/build_source.hpp"
#include "eq/params.hpp"
#include "search/album_key.hpp"
#include "util/log.hpp"
#include "visual/analyser_tap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fenwa {

namespace {

constexpr const char* TARGET = "fenwa_music::engine";
// With a crossfade set, due() reports a transition once the time left is within the crossfade
// length plus 40 ms.
constexpr audio::Duration DUE_MARGIN = std::chrono::milliseconds(40);
// Without a crossfade, the next track is appended to the player once 1.5 s or less remain.
constexpr audio::Duration GAPLESS_LEAD = std::chrono::milliseconds(1500);
// tick holds back TrackEnded until 250 ms after the track started, even if the player already
// reads empty.
constexpr audio::Duration END_GUARD = std::chrono::milliseconds(250);

AppError audio_error(std::string text) {
    return AppError(AppError::Audio{std::move(text)});
}

// Clamp that turns NaN into the low bound and never sees an inverted range.
float clamp_finite(float v, float lo, float hi) {
    if (std::isnan(v))
        return lo;
    return std::min(std::max(v, lo), hi);
}

// Overflow is only possible when both counts share a sign, so the sign of b picks whether the
// result pins at the largest or the smallest count.
audio::Duration saturating_add(audio::Duration a, audio::Duration b) {
    using Rep = audio::Duration::rep;
    Rep out = 0;
    if (__builtin_add_overflow(a.count(), b.count(), &out))
        return audio::Duration(b.count() > 0 ? std::numeric_limits<Rep>::max()
                                             : std::numeric_limits<Rep>::min());
    return audio::Duration(out);
}

double seconds(audio::Duration d) {
    return std::chrono::duration<double>(d).count();
}

// The length the caller states comes from the library, whose tag reader counts what a gapless
// file holds beyond its music (the encoder's delay and filler); a track never plays longer than
// its decoder delivers, so the remaining time and the crossfade go by the shorter of the two.
std::optional<audio::Duration> played_length(std::optional<audio::Duration> stated,
                                             const audio::Source& source) {
    if (!stated)
        return std::nullopt;
    if (auto delivered = source.total_duration(); delivered && *delivered < *stated)
        return *delivered;
    return stated;
}

} // namespace

namespace engine {

// A missing or non-finite gain is unity. Otherwise the gain is clamped to ±20 dB and the linear
// factor to [0.05, 8]: -6 dB gives about 0.501, and +20 dB gives 10, which is cut to 8.
float replaygain_factor(std::optional<float> gain_db) {
    if (!gain_db || !std::isfinite(*gain_db))
        return 1.0f;
    const float g = std::clamp(*gain_db, -20.0f, 20.0f);
    return std::clamp(std::pow(10.0f, g / 20.0f), 0.05f, 8.0f);
}

// A failed listing gives an empty list rather than an error, and entries without a name are
// skipped.
std::vector<std::string> output_device_names(audio::Backend& backend) {
    std::vector<std::string> names;
    auto listed = backend.list_devices();
    if (!listed)
        return names;
    for (auto& name : *listed)
        if (name)
            names.push_back(std::move(*name));
    return names;
}

std::vector<std::string> output_device_names() {
    return output_device_names(*audio::sdl_backend());
}

} // namespace engine

// If the output can't be opened here, the failure is only logged; start retries through
// ensure_output.
Engine::Engine(util::Clock& clock, std::shared_ptr<audio::Backend> backend)
    : eq(eq::new_params(false, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f})),
      analyser(std::make_shared<AnalyserTap>()), clock_(&clock), backend_(std::move(backend)) {
    if (auto opened = ensure_output(std::nullopt); !opened)
        FENWA_WARN(TARGET, "audio output not available yet", log::err(opened.error()));
}

Engine::Engine(Engine&&) noexcept = default;

Engine::~Engine() {
    // Players go before the output they play on.
    current_.reset();
    fading_.reset();
    output_.reset();
}

// ---------------------------------------------------------------------------------------------
// One track.

Result<void> Engine::play(const std::filesystem::path& path, Duration start_at,
                          std::optional<float> replaygain_db, std::optional<Duration> duration,
                          std::optional<std::string> device, std::optional<std::string> album_key,
                          bool start_paused) {
    return start(path, start_at, replaygain_db, duration, device, std::move(album_key),
                 start_paused);
}

// The source and the output are both obtained before any state changes, so a failure here leaves
// the track that is already playing untouched.
Result<void> Engine::start(const std::filesystem::path& path, Duration start_at,
                           std::optional<float> replaygain_db, std::optional<Duration> duration,
                           const std::optional<std::string>& device,
                           std::optional<std::string> album_key, bool start_paused) {
    auto source = engine::build_source(path, start_at, eq, analyser);
    if (!source)
        return std::unexpected(source.error());
    if (auto opened = ensure_output(device); !opened)
        return opened;
    duration = played_length(duration, **source);

    // A crossfade in progress is abandoned, and its bookkeeping is reset so that tick doesn't
    // resume it.
    release_fading();
    fade_length_ = Duration(0);
    fade_elapsed_ = Duration(0);
    fading_replaygain_factor_ = 1.0f;
    replaygain_factor_ = engine::replaygain_factor(replaygain_db);
    current_.reset();

    // Created paused so that nothing sounds before its volume is set, and never at all when the
    // caller wants it paused.
    current_ = output_->create_player(true);
    // The volume is set while the player is still paused and before the source is queued.
    apply_volume(*current_, replaygain_factor_);
    current_->append(std::move(*source));
    if (!start_paused)
        current_->set_paused(false);

    current_replaygain_ = replaygain_db;
    current_path_ = path;
    current_duration_ = duration;
    // The player counts its position from its own start, so position() adds this offset to it.
    seek_base_ = start_at;
    gapless_queued_ = false;
    change_pending_ = false;
    crossfading_ = false;
    track_active_ = true;
    started_at_ = clock_->now();
    // Starting afresh drops any track that was queued for a gapless hand-over.
    queued_.reset();
    current_album_key_ = std::move(album_key);
    return {};
}

// The output stays open, and the path and length are kept, but with track_active_ false seek
// refuses and tick reports nothing.
void Engine::stop() {
    current_.reset();
    release_fading();
    fade_length_ = Duration(0);
    fade_elapsed_ = Duration(0);
    fading_replaygain_factor_ = 1.0f;
    gapless_queued_ = false;
    crossfading_ = false;
    track_active_ = false;
    started_at_.reset();
    seek_base_ = Duration(0);
}

// Clamps the target to [0, length] and restarts the same file there. The output already exists, so
// the device argument is ignored, and any queued gapless track or crossfade is dropped.
Result<void> Engine::seek(Duration position) {
    if (!track_active_ || !current_ || !current_path_)
        return std::unexpected(audio_error("nothing is playing"));
    if (current_duration_)
        position = std::min(position, *current_duration_);
    position = std::max(position, Duration(0));
    const bool was_paused = current_->is_paused();
    const std::filesystem::path path = *current_path_;
    if (auto restarted = start(path, position, current_replaygain_, current_duration_, std::nullopt,
                               current_album_key_, was_paused);
        !restarted)
        return restarted;
    if (was_paused)
        pause();
    return {};
}

Engine::Duration Engine::position() const {
    if (!current_)
        return Duration(0);
    return saturating_add(seek_base_, current_->position());
}

// Gives zero rather than a negative value once the position passes the length; gives nullopt when
// the length is unknown.
std::optional<Engine::Duration> Engine::remaining() const {
    if (!current_duration_)
        return std::nullopt;
    const Duration pos = position();
    if (pos >= *current_duration_)
        return Duration(0);
    return *current_duration_ - pos;
}

// Both players are paused, so a crossfade halts as a whole.
void Engine::pause() {
    if (current_)
        current_->set_paused(true);
    if (fading_)
        fading_->set_paused(true);
}

// Returns false when nothing is active or the player has no sources left, since unpausing then
// would play nothing.
bool Engine::resume() {
    if (!track_active_ || !current_ || current_->queued() == 0)
        return false;
    current_->set_paused(false);
    if (fading_)
        fading_->set_paused(false);
    return true;
}

bool Engine::is_paused() const {
    return !current_ || current_->is_paused();
}

// When a transition is already set up, restarting at the current position clears gapless_queued_
// and crossfading_, so that due() can decide again with the new key.
Result<void> Engine::set_current_album_key(std::optional<std::string> key) {
    current_album_key_ = std::move(key);
    if ((gapless_queued_ || crossfading_) && track_active_)
        return seek(position());
    return {};
}

// ---------------------------------------------------------------------------------------------
// Transitions.

bool Engine::due() const {
    // Nothing is due while a transition is already under way, when there is nothing to play, while
    // paused, or when the length is unknown. For example, a 5 s crossfade is due at 5.04 s left;
    // with neither crossfade nor gapless set, nothing is ever due.
    if (gapless_queued_ || crossfading_ || !current_ || current_->queued() == 0 ||
        current_->is_paused())
        return false;
    const auto left = remaining();
    if (!left)
        return false;
    if (crossfade > Duration(0))
        return *left <= saturating_add(crossfade, DUE_MARGIN);
    return gapless && *left <= GAPLESS_LEAD;
}

bool Engine::next_track_due() const {
    return due();
}

// With smart_crossfade on, consecutive tracks of the same album join gaplessly instead of
// crossfading.
Result<void> Engine::advance_when_due(const std::optional<NextTrack>& next) {
    if (!next || !due())
        return {};
    if (crossfade > Duration(0)) {
        if (smart_crossfade && same_album_as_current(next->album_key))
            return append_gapless(next->path, next->replaygain_db, next->duration, next->album_key);
        return start_crossfade(next->path, next->replaygain_db, next->duration, next->album_key);
    }
    return append_gapless(next->path, next->replaygain_db, next->duration, next->album_key);
}

// Only counts when the current key passes album_key_has_album, and then needs an exact string
// match.
bool Engine::same_album_as_current(const std::optional<std::string>& album_key) const {
    if (!album_key || !current_album_key_)
        return false;
    const std::string& key = *current_album_key_;
    if (!search::album_key_has_album(key))
        return false;
    return key == *album_key;
}

// The next source joins the current player's queue, so it plays straight after the current one.
// gapless_queued_ stops due() from firing again, and queued_ keeps the track's details until tick
// promotes them.
Result<void> Engine::append_gapless(const std::filesystem::path& path,
                                    std::optional<float> replaygain_db,
                                    std::optional<Duration> duration,
                                    std::optional<std::string> album_key) {
    auto source = engine::build_source(path, Duration(0), eq, analyser);
    if (!source)
        return std::unexpected(source.error());
    if (!current_)
        return std::unexpected(audio_error("no audio device is available"));
    duration = played_length(duration, **source);
    // The volume stays: the next track's ReplayGain applies at the hand-over.
    current_->append(std::move(*source));
    gapless_queued_ = true;
    queued_ = NextTrack{path, duration, replaygain_db, std::move(album_key)};
    return {};
}

// The incoming track gets its own player, which fades in through FadeIn, while tick lowers the old
// player's volume. The fade length is the least of the crossfade, the time left and the next
// track's length: a 6 s crossfade with 4 s left and a 180 s next track fades over 4 s.
Result<void> Engine::start_crossfade(const std::filesystem::path& path,
                                     std::optional<float> replaygain_db,
                                     std::optional<Duration> duration,
                                     std::optional<std::string> album_key) {
    // The outgoing track's factor is kept so that tick can scale its fade-out.
    fading_replaygain_factor_ = replaygain_factor_;
    if (!output_)
        return std::unexpected(audio_error("no audio device is available"));
    auto player = output_->create_player(true);
    auto source = engine::build_source(path, Duration(0), eq, analyser);
    if (!source)
        return std::unexpected(source.error());
    duration = played_length(duration, **source);

    Duration length = crossfade;
    length = std::min(length, remaining().value_or(crossfade));
    length = std::min(length, duration.value_or(crossfade));
    length = std::max(length, Duration(0));
    if (length > Duration(0))
        player->append(std::make_unique<audio::FadeIn>(std::move(*source), length));
    else
        player->append(std::move(*source));

    const float factor = engine::replaygain_factor(replaygain_db);
    apply_volume(*player, factor);
    player->set_paused(false);
    current_replaygain_ = replaygain_db;

    // The outgoing player is restored to its full volume and becomes the fading player; an earlier
    // fading player is released first, so only one player fades out at a time.
    if (current_) {
        apply_volume(*current_, replaygain_factor_);
        release_fading();
        fading_ = std::move(current_);
    }
    current_ = std::move(player);
    current_path_ = path;
    current_duration_ = duration;
    seek_base_ = Duration(0);
    current_album_key_ = std::move(album_key);
    replaygain_factor_ = factor;

    fade_elapsed_ = Duration(0);
    fade_length_ = length;
    gapless_queued_ = false;
    // The next tick reports TrackChanged once, even if the fade is still running.
    change_pending_ = true;
    crossfading_ = true;
    track_active_ = true;
    started_at_ = clock_->now();
    return {};
}

void Engine::end_crossfade() {
    release_fading();
    fade_length_ = Duration(0);
    fade_elapsed_ = Duration(0);
    fading_replaygain_factor_ = 1.0f;
    crossfading_ = false;
}

// While a crossfade runs, only the fade is handled, and the gapless and end checks wait until it
// is over.
TickResult Engine::tick() {
    if (crossfading_) {
        if (current_ && !current_->is_paused()) {
            // The fade's progress is the new player's position. With a 4 s fade and 1 s played, t
            // = 0.25 and the old player plays at 75% of its volume. Nothing moves while the new
            // player is paused.
            fade_elapsed_ = current_->position();
            // If the incoming track has already run out, the fade is cut short.
            if (current_->queued() == 0) {
                end_crossfade();
            } else {
                float t = 1.0f;
                if (fade_length_ > Duration(0))
                    t = std::min(static_cast<float>(seconds(fade_elapsed_)) /
                                     static_cast<float>(seconds(fade_length_)),
                                 1.0f);
                if (fading_)
                    fading_->set_volume((1.0f - t) * effective_volume(fading_replaygain_factor_));
                if (t >= 1.0f)
                    end_crossfade();
            }
        }
        if (change_pending_) {
            change_pending_ = false;
            return TickResult::TrackChanged;
        }
        return TickResult::Idle;
    }

    // One queued source or fewer means the previous source has finished, so the appended track's
    // details and ReplayGain take over now.
    if (gapless_queued_ && (!current_ || current_->queued() <= 1)) {
        gapless_queued_ = false;
        NextTrack next = std::move(*queued_);
        queued_.reset();
        current_path_ = std::move(next.path);
        current_duration_ = next.duration;
        seek_base_ = Duration(0);
        current_replaygain_ = next.replaygain_db;
        replaygain_factor_ = engine::replaygain_factor(current_replaygain_);
        if (current_)
            apply_volume(*current_, replaygain_factor_);
        current_album_key_ = std::move(next.album_key);
        started_at_ = clock_->now();
        return TickResult::TrackChanged;
    }

    // A clock that reads earlier than the start time counts as no time passed, so the guard still
    // holds.
    if (track_active_ && (!current_ || current_->queued() == 0)) {
        if (started_at_) {
            const util::Instant now = clock_->now();
            const auto since = now > *started_at_ ? now - *started_at_ : util::Instant::duration(0);
            if (since < END_GUARD)
                return TickResult::Idle;
        }
        track_active_ = false;
        started_at_.reset();
        return TickResult::TrackEnded;
    }
    return TickResult::Idle;
}

// ---------------------------------------------------------------------------------------------
// Volume chain.

float Engine::effective_volume(float factor) const {
    const float cap = clamp_finite(max_volume_, 0.0f, 1.0f);
    const float value = volume_ * factor * std::pow(10.0f, preamp_db_ / 20.0f);
    return clamp_finite(value, 0.0f, cap);
}

void Engine::apply_volume(audio::Player& player, float factor) const {
    player.set_volume(effective_volume(factor));
}

// A non-finite volume mutes the output. Only the current player is updated here; a fading player
// picks up the change on its next tick.
void Engine::set_volume(float volume) {
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    if (current_)
        apply_volume(*current_, replaygain_factor_);
}

// A non-finite preamp falls back to 0 dB, and the range is -6 to +12 dB.
void Engine::set_preamp(float db) {
    preamp_db_ = std::isfinite(db) ? std::clamp(db, -6.0f, 12.0f) : 0.0f;
    if (current_)
        apply_volume(*current_, replaygain_factor_);
}

// A non-finite cap falls back to 1. The same cap is also handed to the equaliser's limit.
void Engine::set_max_volume(float volume) {
    max_volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
    eq->set_limit(max_volume_);
    if (current_)
        apply_volume(*current_, replaygain_factor_);
}

// Applies to the current track only; a queued gapless track keeps the gain held in queued_, which
// replaces this one at the hand-over.
void Engine::set_replaygain(std::optional<float> gain_db) {
    current_replaygain_ = gain_db;
    replaygain_factor_ = engine::replaygain_factor(gain_db);
    if (current_)
        apply_volume(*current_, replaygain_factor_);
}

std::optional<float> Engine::current_player_volume() const {
    if (!current_)
        return std::nullopt;
    return current_->volume();
}

std::optional<float> Engine::fading_player_volume() const {
    if (!fading_)
        return std::nullopt;
    return fading_->volume();
}

// ---------------------------------------------------------------------------------------------
// Output devices.

Result<void> Engine::ensure_output(const std::optional<std::string>& device) {
    if (output_)
        return {};
    audio::OutResult<audio::OutputPtr> opened = std::unexpected(std::string());
    if (!device) {
        opened = backend_->open_default();
        if (!opened)
            return std::unexpected(audio_error("couldn't open the speakers: " + opened.error()));
    } else {
        auto listed = backend_->list_devices();
        if (!listed)
            return std::unexpected(audio_error(listed.error()));
        const auto& names = *listed;
        const auto found = std::find(names.begin(), names.end(), std::optional(*device));
        if (found != names.end())
            opened = backend_->open_device(*device);
        else
            opened = backend_->open_default();
        if (!opened)
            return std::unexpected(audio_error(opened.error()));
    }
    // A newly opened output starts with no players, so any crossfade state is cleared with them.
    current_.reset();
    fading_.reset();
    output_ = std::move(*opened);
    crossfading_ = false;
    return {};
}

// Saves the path, position, pause state, length and gain, tears everything down, then reopens the
// output and restarts the track at the same spot. The album key isn't reset, so it survives the
// restart. A queued gapless track is dropped, and during a crossfade only the incoming track
// resumes.
Result<void> Engine::switch_output_device(const std::optional<std::string>& device) {
    std::optional<std::filesystem::path> restart;
    if (track_active_ && current_path_)
        restart = current_path_;
    Duration at{0};
    bool paused = true;
    if (current_) {
        at = position();
        paused = current_->is_paused();
    }
    const auto duration = current_duration_;
    const auto replaygain = current_replaygain_;

    current_.reset();
    release_fading();
    fade_length_ = Duration(0);
    fade_elapsed_ = Duration(0);
    fading_replaygain_factor_ = 1.0f;
    output_.reset();
    started_at_.reset();
    seek_base_ = Duration(0);
    gapless_queued_ = false;
    crossfading_ = false;
    track_active_ = false;

    // The output was reset above, so ensure_output really does open the requested device.
    if (auto opened = ensure_output(device); !opened)
        return opened;
    if (restart) {
        if (auto played =
                start(*restart, at, replaygain, duration, std::nullopt, current_album_key_, paused);
            !played)
            return played;
        if (paused)
            pause();
    }
    return {};
}

void Engine::release_fading() {
    // The player's own release lifts its pause before it stops.
    fading_.reset();
}

} // namespace fenwa
