#include "artwork/decode_memory.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace fenwa::artwork::detail {

namespace {

// Before every block: its size and the budget it was counted against (0: none). Sixteen bytes
// keep the block as aligned as malloc's.
struct alignas(16) BlockHeader {
    std::uint64_t size;
    std::uint64_t budget;
};
static_assert(sizeof(BlockHeader) == 16);

struct ActiveBudget {
    std::uint64_t id = 0; // 0: no budget active
    std::uint64_t limit = 0;
    std::uint64_t held = 0;
    std::uint64_t peak = 0;
};

thread_local ActiveBudget active;
std::atomic<std::uint64_t> next_budget_id{1};

BlockHeader* header_of(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

} // namespace

void* decode_malloc(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader))
        return nullptr;
    const std::uint64_t cost = std::uint64_t{size} + sizeof(BlockHeader);
    if (active.id != 0) {
        if (cost > active.limit - active.held)
            return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header)
        return nullptr;
    header->size = size;
    header->budget = active.id;
    if (active.id != 0) {
        active.held += cost;
        if (active.held > active.peak)
            active.peak = active.held;
    }
    return header + 1;
}

void decode_free(void* block) {
    if (!block)
        return;
    BlockHeader* header = header_of(block);
    if (header->budget != 0 && header->budget == active.id)
        active.held -= header->size + sizeof(BlockHeader);
    std::free(header);
}

void* decode_realloc(void* block, std::size_t size) {
    if (!block)
        return decode_malloc(size);
    // A new block beside the old one, as realloc may need: both count while the copy is made.
    void* bigger = decode_malloc(size);
    if (!bigger)
        return nullptr;
    const std::uint64_t old_size = header_of(block)->size;
    std::memcpy(bigger, block, static_cast<std::size_t>(old_size < size ? old_size : size));
    decode_free(block);
    return bigger;
}

DecodeBudget::DecodeBudget(std::uint64_t limit) {
    active = ActiveBudget{next_budget_id.fetch_add(1, std::memory_order_relaxed), limit, 0, 0};
}

DecodeBudget::~DecodeBudget() {
    active = ActiveBudget{};
}

std::uint64_t DecodeBudget::peak() const {
    return active.peak;
}

} // namespace fenwa::artwork::detail
