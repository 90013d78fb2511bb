#pragma once

// The application's side of the agent server: the server runs exactly while agent access is
// switched on (a failed start is told once and tried again no sooner than 30 seconds later),
// and the commands it queued for the player are carried out, at most 16 a frame, each answered
// on its own reply channel.

#include "host/host.hpp"

#include <chrono>
#include <cstddef>
#include <functional>

namespace fenwa::app {

class App;

inline constexpr std::chrono::seconds AGENT_RETRY_DELAY{30};
inline constexpr std::size_t AGENT_REQUESTS_PER_FRAME = 16;

// Starts or stops the server to match the "agent_enabled" setting.
void sync_agent_server(App& app, host::Context& ctx);

// Carries out the requests that arrived, oldest first, at most 16. One that expired (its
// deadline now or earlier) or arrives while agent access is off is refused unheard.
void drain_agent_requests(App& app, host::Context& ctx);

// What the server calls from its connection threads after queuing a request: asks the window
// host for a frame at once, also while the window is idle or hidden.
std::function<void()> repaint_waker();

} // namespace fenwa::app
