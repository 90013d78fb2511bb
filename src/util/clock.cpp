/*
 * Hands out one process-wide SystemClock, created on first use.
 */
#include "util/clock.hpp"

namespace fenwa::util {

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

} // namespace fenwa::util
