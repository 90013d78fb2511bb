#pragma once

#include "app/app.hpp"

#include <expected>
#include <memory>
#include <string>

namespace fenwa::app {

// Builds the application object in its fixed order of steps. Fails, with the error's display
// text, only when the data folders can't be created or the library can't be opened; every
// other failure is logged and the program starts without the feature. The last session comes
// back paused at its position, and paths given on the command line are opened.
std::expected<std::unique_ptr<App>, std::string> new_app(host::Context& ctx, StartOptions options,
                                                         Services services);

// Hands the engine the saved volume, gapless and crossfade, equalizer, preamp, volume cap,
// smart crossfade, visualiser and output device.
void push_settings_to_engine(App& app);

// Restores the saved queue and the song it was on; with `restore_playback` the song is loaded
// into the engine paused at its position.
void restore_session(App& app);

} // namespace fenwa::app
