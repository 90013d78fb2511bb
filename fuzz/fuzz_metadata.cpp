// The tag reader on a byte buffer: the first byte picks the file type (the reader goes by the
// extension), the rest is the file.

#include "metadata/metadata.hpp"
#include "util/log.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fenwa;
    static constexpr std::array<const char*, 8> EXTENSIONS = {"mp3", "flac", "m4a", "ogg",
                                                              "wav", "aiff", "aac", "oga"};
    static const std::filesystem::path dir = [] {
        auto d =
            std::filesystem::temp_directory_path() / ("fenwa-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    static log::Capture quiet; // keeps the probe warnings off the console
    if (size == 0)
        return 0;
    const auto path = dir / (std::string("input.") + EXTENSIONS[data[0] % EXTENSIONS.size()]);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    metadata::read_track_metadata(path);
    quiet.clear();
    return 0;
}
