#pragma once

// The smart-shuffle group key of a song: songs whose artists give the same key are kept apart
// in a smart-shuffled play order. The player and the agent's queue writes both key songs here,
// so a queue filled by either shuffles alike.

#include <cstdint>
#include <string_view>

namespace fenwa::queue {

// The artist text split at white space, each word in full lower case, hashed with SipHash-1-3
// under the zero key: the word count as 64-bit little endian, then each word and 0xFF.
std::uint64_t artist_group_key(std::string_view artist);
// SipHash-1-3 of `bytes` under the all-zero 128-bit key.
std::uint64_t siphash13_zero_key(std::string_view bytes);

} // namespace fenwa::queue
