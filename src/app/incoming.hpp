#pragma once

// Paths that reach the running player from outside its own controls: those a second launch
// hands over through the inbox, and files dropped on the window.

namespace fenwa::host {
class Context;
}

namespace fenwa::app {

class App;

// Takes what a second launch left in the inbox, opens it (its songs play once scanned) and
// brings the window back. Costs a listing and a look-up while the inbox is empty.
void poll_inbox(App& app, host::Context& ctx);

// Opens the files and folders dropped on the window since the last frame, in their order.
void open_dropped_files(App& app, host::Context& ctx);

} // namespace fenwa::app
