/*
 * Drives the sleep timer from `app.sleep_deadline`. The deadline is computed so that it saturates
 * at the clock's last instant. On each call while playing inside the fade window, the engine
 * volume is scaled by the share of the window still left. At or after the deadline, playback
 * pauses, the full volume goes back to the engine and the deadline is cleared.
 */
#include "app/sleep_timer.hpp"

#include "app/app.hpp"
#include "app/view_state.hpp"
#include "settings/settings.hpp"

#include <algorithm>
#include <chrono>

namespace fenwa::app {

namespace {

// The fade never lasts longer than a minute, whatever the setting says.
constexpr std::uint32_t MAX_FADE_SECS = 60;

} // namespace

util::Instant sleep_deadline_after(util::Instant now, std::uint32_t minutes) {
    using std::chrono::nanoseconds;
    // At most 2^32 minutes: about 2.6e11 seconds, which fits a 64-bit count of seconds.
    const std::uint64_t secs = std::uint64_t{minutes} * 60;
    // The headroom is cut down to whole seconds. With 90.5 s of room, room_secs is 90, so 2
    // minutes (120 s) returns the maximum instead of overflowing.
    const nanoseconds room = util::Instant::max() - now;
    const std::uint64_t room_secs = static_cast<std::uint64_t>(room.count()) / 1'000'000'000ULL;
    if (secs >= room_secs)
        return util::Instant::max();
    return now + std::chrono::seconds(static_cast<std::int64_t>(secs));
}

void run_sleep_timer(App& app, host::Context& ctx) {
    if (!app.sleep_deadline)
        return;
    // The unfaded level, zero when muted. It scales the fade and is restored at the deadline.
    const float base = app.settings.muted ? 0.0f : settings::volume(app.settings);
    const util::Instant now = app.clock.now();
    const util::Instant deadline = *app.sleep_deadline;

    if (now >= deadline) {
        app.engine->pause();
        app.playing = false;
        app.sleep_deadline.reset();
        app.engine->set_volume(base);
        notify(app, ui::ToastKind::Info, "Sleep timer \u2014 paused");
        return;
    }

    const std::uint32_t fade_secs = std::min(app.settings.sleep_fade_secs, MAX_FADE_SECS);
    // While paused the engine volume is left alone until the deadline.
    if (!app.playing)
        return;
    const std::chrono::nanoseconds left = deadline - now;
    const auto whole = std::chrono::floor<std::chrono::seconds>(left);
    // A fade setting of 0 always returns here, so the volume stays full until the pause.
    if (static_cast<std::uint64_t>(whole.count()) >= fade_secs)
        return;
    const auto rest = left - whole;
    // Example with a 10 s fade and 2.5 s left: whole is 2, rest is 0.5 s, so fraction is 0.25 and
    // the engine plays at a quarter of base.
    float fraction = (static_cast<float>(rest.count()) / 1e9f + static_cast<float>(whole.count())) /
                     static_cast<float>(fade_secs);
    fraction = std::min(fraction, 1.0f);
    app.engine->set_volume(base * fraction);
    // Asks for another frame so the fade keeps stepping without any input.
    ctx.request_repaint_after(std::chrono::milliseconds(50));
}

} // namespace fenwa::app
