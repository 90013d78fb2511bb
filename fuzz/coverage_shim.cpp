// Built without instrumentation. g++ reports each reached block through
// __sanitizer_cov_trace_pc(); libFuzzer reads coverage from 8-bit counters, so each call's
// return address is hashed into a counter table registered with the runtime. g++'s trace-cmp
// also reports float and double comparisons, which the runtime has no hooks for; they are
// accepted and ignored.

#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);
}

namespace {

constexpr std::size_t SLOTS = 1 << 16;
std::uint8_t counters[SLOTS];
std::uintptr_t pcs[SLOTS * 2];

struct Register {
    Register() {
        for (std::size_t i = 0; i < SLOTS; ++i)
            pcs[i * 2] = i + 1; // one made-up address per slot; flags 0
        __sanitizer_cov_8bit_counters_init(counters, counters + SLOTS);
        __sanitizer_cov_pcs_init(pcs, pcs + SLOTS * 2);
    }
} register_counters;

} // namespace

extern "C" {
void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    ++counters[(pc ^ (pc >> 16)) & (SLOTS - 1)];
}
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
