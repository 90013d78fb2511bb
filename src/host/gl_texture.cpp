/*
 * Turns a tightly packed RGBA byte buffer into a linearly filtered, edge-clamped 2D texture in the
 * current OpenGL context, and deletes such textures again. The id handed out is the GL texture
 * name widened to 64 bits, with 0 meaning no texture. The caller's texture binding and unpack
 * alignment are put back after each upload.
 */
#include "host/gl_texture.hpp"

#include <SDL.h>

#include <SDL_opengl.h>

#include <limits>

#ifndef GL_CLAMP_TO_EDGE
// Defined only when the included OpenGL header lacks it.
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace fenwa::host {

std::uint64_t upload_rgba_texture(std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> rgba) {
    constexpr auto SIDE_MAX = static_cast<std::uint32_t>(std::numeric_limits<GLsizei>::max());
    // Dividing instead of multiplying avoids overflow. For example, 2×3 needs 24 bytes, and 23
    // gives 23/4/2 = 2 < 3, so it is refused.
    if (width == 0 || height == 0 || width > SIDE_MAX || height > SIDE_MAX ||
        rgba.size() / 4 / width < height || SDL_GL_GetCurrentContext() == nullptr)
        return 0;
    // Drains earlier errors so the check after the upload sees only errors raised here.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0)
        return 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Checked after the state is restored, so any error from the upload deletes the new texture
    // and yields 0.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

void delete_texture(std::uint64_t id) {
    // An id outside GLuint's range can't be a texture name, so it is ignored.
    if (id == 0 || id > std::numeric_limits<GLuint>::max() || SDL_GL_GetCurrentContext() == nullptr)
        return;
    GLuint texture = static_cast<GLuint>(id);
    glDeleteTextures(1, &texture);
}

} // namespace fenwa::host
