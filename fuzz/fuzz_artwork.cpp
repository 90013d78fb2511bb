// The picture decoder front: any bytes, as a tag could hold them.

#include "artwork/artwork.hpp"
#include "visual/visual.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fenwa;
    auto image = artwork::decode_image({data, size}, artwork::STORE_SIDE_LIMIT);
    if (!image)
        return 0;
    auto rgba = artwork::to_rgba8(*image);
    visual::accent_colour(rgba, image->width, image->height);
    auto [w, h] = artwork::fitted_size(image->width, image->height, artwork::THUMBNAIL_SIDE);
    (void)w;
    (void)h;
    return 0;
}
