#pragma once

// The gapless length of an MP3 file: the LAME tag in the file's first frame states the encoder's
// delay and the filler after the last sample, which FFmpeg's MP3 reader then cuts. Its stream
// length still counts them, so the length the decoder delivers is worked out here, by the rules
// the reader cuts by.

#include <cstdint>
#include <optional>

namespace fenwa::engine {

// Frames the decoder delivers from the MP3 file open as `fd` (read with pread, so the file's
// position is left alone); nothing when its first frame carries no LAME tag with a frame count.
std::optional<std::int64_t> mp3_gapless_frames(int fd);

} // namespace fenwa::engine
