#pragma once

// The actions of the settings, download and AI-integration pages (tags 64 to 85). The
// dispatcher hands them to `handle_settings`; the download and agent-page actions go on to
// `handle_service_page`.

#include "app/model/action/action.hpp"
#include "host/host.hpp"

namespace fenwa::app {

class App;

// Tags 65 to 68 and 83 to 85: the download folder, starting, cancelling and showing a download,
// the agent setup snippet and the agent token.
void handle_service_page(App& app, const Action& action, host::Context& ctx);

} // namespace fenwa::app
