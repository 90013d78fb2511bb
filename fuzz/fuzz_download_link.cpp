// Link checking on any text: it must never crash, and what it accepts is always a canonical
// watch link that checks to itself.

#include "download/link.hpp"
#include "download/url.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fenwa::download;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    url::parse(text);
    auto link = canonical_video_url(text);
    if (link) {
        if (link->size() != CANONICAL_WATCH_PREFIX.size() + 11 ||
            !link->starts_with(CANONICAL_WATCH_PREFIX))
            std::abort();
        auto again = canonical_video_url(*link);
        if (!again || *again != *link)
            std::abort();
    }
    return 0;
}
