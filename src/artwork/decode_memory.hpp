#pragma once

// The memory of picture decoding. Every block the decoder allocates, its result included, comes
// from here and carries its size, so that a decode can be held to a limit on all it holds at
// once and its result kept without a copy.

#include <cstddef>
#include <cstdint>

namespace fenwa::artwork::detail {

// malloc, realloc and free for the decoder: while a `DecodeBudget` is active on the calling
// thread, an allocation that would take the budget past its limit fails (gives null).
void* decode_malloc(std::size_t size);
void* decode_realloc(void* block, std::size_t size);
void decode_free(void* block);

// Counts the decoder's blocks on this thread while it lives. Blocks that outlive it (the decoded
// picture) are no longer counted against any budget when freed.
class DecodeBudget {
public:
    explicit DecodeBudget(std::uint64_t limit);
    ~DecodeBudget();
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // The most bytes held at once since the budget began.
    std::uint64_t peak() const;
};

} // namespace fenwa::artwork::detail
