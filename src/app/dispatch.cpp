#include "app/dispatch.hpp"

#include "app/app.hpp"

namespace fenwa::app {

void apply_action(App& app, host::Context& ctx, Action action) {
    (void)app;
    (void)ctx;
    FENWA_DEBUG(LOG_TARGET, "action", log::text("kind", action::name_of(action)));
}

} // namespace fenwa::app
