#pragma once

// The end of a session, a kill or Ctrl+C in a terminal (SIGTERM, SIGHUP, SIGINT) ends the
// program as closing its window does: the frame loop stops and the application saves.

namespace fenwa::host {

// Installs the handlers once per process; each signal then queues a quit event for the frame
// loop.
void quit_on_termination_signals();

} // namespace fenwa::host
