#pragma once

// The sleep timer: the music fades out over the last seconds before the deadline, then playback
// pauses. The user's volume setting is never touched; only the engine's volume follows the fade.

#include "host/host.hpp"
#include "util/clock.hpp"

#include <cstdint>

namespace fenwa::app {

class App;

// The instant `minutes` after `now`; the clock's last instant when that lies beyond it, so that
// any count of minutes gives a deadline in the future rather than an overflowed one.
util::Instant sleep_deadline_after(util::Instant now, std::uint32_t minutes);

// Fades the volume over the last min(`sleep_fade_secs`, 60) seconds while playing, asking for a
// frame every 50 ms meanwhile; at the deadline pauses, restores the volume and says so.
void run_sleep_timer(App& app, host::Context& ctx);

} // namespace fenwa::app
