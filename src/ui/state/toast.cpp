/*
 * Builds toasts stamped with the clock's current instant and decides expiry by comparing whole
 * elapsed seconds with the toast's lifetime.
 */
#include "ui/state/toast.hpp"

namespace fenwa::ui {

Toast Toast::create(std::string message, const util::Clock& clock) {
    Toast t;
    t.message = std::move(message);
    t.created = clock.now();
    return t;
}

Toast Toast::from_str(std::string_view message, const util::Clock& clock) {
    return create(std::string(message), clock);
}

bool toast_expired(const Toast& toast, util::Instant now) {
    if (now < toast.created)
        return false;
    // Truncating to whole seconds means 3.9 s counts as 3, so a 4-second toast expires at exactly
    // 4.0 s.
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - toast.created);
    return whole >= toast_lifetime(toast);
}

} // namespace fenwa::ui
