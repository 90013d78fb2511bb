#include "app/repaint.hpp"

#include "app/app.hpp"
#include "app/save.hpp"

namespace fenwa::app {

using std::chrono::milliseconds;

std::chrono::milliseconds repaint_delay(const App& app) {
    // A transition left pending by a pause doesn't move until playback resumes, so it asks
    // for nothing sooner than the paused rows below; otherwise a paused window would spin.
    if (app.playing && (app.engine->crossfading() || app.engine->gapless_queued()))
        return milliseconds(16);
    if (app.playing)
        return milliseconds(120);
    if (app.scan_status)
        return milliseconds(200);
    if (app.sleep_deadline)
        return milliseconds(500);
    return milliseconds(1000);
}

void schedule_repaint(App& app, host::Context& ctx) {
    ctx.request_repaint_after(repaint_delay(app));
}

void autosave(App& app) {
    const util::Instant now = app.clock.now();
    if (now <= app.last_autosave || now - app.last_autosave <= std::chrono::seconds(8))
        return;
    save_settings_and_session(app);
    app.last_autosave = app.clock.now();
}

} // namespace fenwa::app
