#pragma once

// Changes of the audio outputs, as the sound server reports them (PulseAudio, or PipeWire's
// PulseAudio service): one-byte codes on a channel for the UI thread.
//   0  the default output changed
//   1  an output was added
//   2  an output was removed
//   3  an output changed state

#include "util/channel.hpp"

#include <cstdint>
#include <variant>

namespace fenwa::win::mmdev {

inline constexpr std::uint8_t DEFAULT_CHANGED = 0;
inline constexpr std::uint8_t DEVICE_ADDED = 1;
inline constexpr std::uint8_t DEVICE_REMOVED = 2;
inline constexpr std::uint8_t DEVICE_STATE_CHANGED = 3;

// The watcher thread's body. Returns when every sender of `stop` is gone, or at once (after a
// WARN) when there is no sound server to listen to.
void watch_endpoints(util::Sender<std::uint8_t> events, util::Receiver<std::monostate> stop);

} // namespace fenwa::win::mmdev
