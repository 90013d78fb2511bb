#pragma once

// The dispatcher: carries out one action on the application.

#include "app/model/action/action.hpp"
#include "host/host.hpp"

namespace fenwa::app {

class App;

void apply_action(App& app, host::Context& ctx, Action action);

} // namespace fenwa::app
