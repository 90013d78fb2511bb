#pragma once

// The question asked before a destructive action, and the action it then pushes.

#include "app/model/action/action.hpp"
#include "util/clock.hpp"

#include <string>
#include <string_view>

namespace fenwa::ui::palette {

struct ConfirmDialog {
    std::string title;
    std::string body;
    std::string confirm_label;
    Action action;
    util::Instant opened{};

    // Copies the three texts and takes the action over; opened now.
    static ConfirmDialog create(std::string_view title, std::string_view body,
                                std::string_view confirm_label, Action action,
                                const util::Clock& clock = util::system_clock());
    // The same with a body the caller has already put together.
    static ConfirmDialog with_body(std::string_view title, std::string body,
                                   std::string_view confirm_label, Action action,
                                   const util::Clock& clock = util::system_clock());
};

} // namespace fenwa::ui::palette
