#pragma once

// A short notice that floats over the window for a few seconds. The application core makes
// them while it carries out actions; the toast overlay draws them and offers the Undo.

#include "app/model/action/action.hpp"
#include "util/clock.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fenwa::ui {

enum class ToastKind : std::uint8_t {
    Info = 0,
    Success = 1,
    Error = 2,
};

struct Toast {
    std::string message;
    util::Instant created{};
    // What the Undo button pushes; no button without it.
    std::unique_ptr<Action> undo;
    ToastKind kind = ToastKind::Info;

    // The text taken over, made now, no undo, kind Info. Creators set the kind and the undo
    // on the result themselves.
    static Toast create(std::string message, const util::Clock& clock = util::system_clock());
    // The same with a copy of the text.
    static Toast from_str(std::string_view message,
                          const util::Clock& clock = util::system_clock());
};

// A toast lives 4 seconds, 9 when it offers Undo; the overlay's fade ends at the same moment.
inline constexpr std::chrono::seconds TOAST_LIFETIME{4};
inline constexpr std::chrono::seconds TOAST_UNDO_LIFETIME{9};

inline std::chrono::seconds toast_lifetime(const Toast& toast) {
    return toast.undo ? TOAST_UNDO_LIFETIME : TOAST_LIFETIME;
}

// True once the whole seconds elapsed since `created` reach the lifetime. A toast made after
// `now` (a clock that reads earlier) is not expired.
bool toast_expired(const Toast& toast, util::Instant now);

} // namespace fenwa::ui
