/*
 * Builds a `ConfirmDialog` from borrowed texts and an action, stamping it with the opening instant
 * from the given clock. `create` copies the body and delegates to `with_body`, which moves in a
 * prebuilt body and the action.
 */
#include "ui/state/confirm_dialog.hpp"

namespace fenwa::ui::palette {

ConfirmDialog ConfirmDialog::create(std::string_view title, std::string_view body,
                                    std::string_view confirm_label, Action action,
                                    const util::Clock& clock) {
    // The body is copied into an owned string here. `with_body` then moves it, so both paths build
    // the same way.
    return with_body(title, std::string(body), confirm_label, std::move(action), clock);
}

ConfirmDialog ConfirmDialog::with_body(std::string_view title, std::string body,
                                       std::string_view confirm_label, Action action,
                                       const util::Clock& clock) {
    return ConfirmDialog{std::string(title), std::move(body), std::string(confirm_label),
                         std::move(action), clock.now()};
}

} // namespace fenwa::ui::palette
