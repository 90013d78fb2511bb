#pragma once

#include "audio/output.hpp"

#include <memory>

namespace fenwa::audio {

// A backend on SDL's audio output. It initialises SDL's audio subsystem when made (the driver
// is chosen then, from SDL_AUDIODRIVER) and shuts it down when dropped; when no driver works,
// every call fails with SDL's text. Safe to call from any thread.
std::shared_ptr<Backend> make_sdl_backend();

} // namespace fenwa::audio
