#pragma once

#include <cstdint>

namespace fenwa {

// A picture uploaded to the GPU, as the UI draws it: the toolkit's texture id and the size in
// pixels. The core only holds and hands these out; the window layer makes and frees them.
struct Texture {
    std::uint64_t id = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Texture&) const = default;
};

} // namespace fenwa
