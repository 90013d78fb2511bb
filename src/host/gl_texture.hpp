#pragma once

// Pictures uploaded to the window's OpenGL context for the UI to draw: the texture's id is the
// toolkit's texture id. Call only on the UI thread while the window's context is current.

#include <cstdint>
#include <span>

namespace fenwa::host {

// An RGBA picture (rows top to bottom, straight alpha) as a texture filtered linearly both
// ways; 0 when it can't be made (no current context, a size the driver refuses, short pixels).
std::uint64_t upload_rgba_texture(std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> rgba);

// Frees a texture made by `upload_rgba_texture`; 0 is ignored.
void delete_texture(std::uint64_t id);

} // namespace fenwa::host
