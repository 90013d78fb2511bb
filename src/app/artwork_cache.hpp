#pragma once

// Covers in the frame: the accent colour of the playing song's cover, and the texture cache fed
// by the artwork worker: at most 8 decoded pictures taken per frame, at most 96 textures kept
// (least recently used out first), and the covers the UI drew asked for once each.

#include "db/track.hpp"
#include "host/host.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::app {

class App;

inline constexpr std::size_t ARTWORK_RESULTS_PER_FRAME = 8;
inline constexpr std::size_t ARTWORK_TEXTURES_MAX = 96;
inline constexpr std::chrono::milliseconds ARTWORK_REPAINT{16};

// True for exactly 32 lower-case hex characters, the only form the store writes. Anything else
// read from the library is treated as no artwork, so it never becomes a file name.
bool is_artwork_hash(std::string_view text);

// The song's artwork key when it has a valid one.
std::optional<std::string> artwork_key(const db::Track& track);

// Keeps `cover_key` on the playing song's cover and `cover_accent` on its known colour.
void update_cover_accent(App& app);

// Takes decoded covers from the worker into textures, asks it for the covers the UI drew (and
// the playing one), and keeps the cache within its bound. A worker whose channels have closed
// is dropped.
void update_artwork_textures(App& app, host::Context& ctx);

// Frees every texture and forgets the colours, the use order, the failed keys and the cover
// key; pictures being decoded stay in flight.
void forget_artwork_display(App& app);

} // namespace fenwa::app
