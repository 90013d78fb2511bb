/*
 * Shows progress on the launcher icon by sending Update signals on the session bus. init builds
 * the Bus (a connection plus an object at OBJECT_PATH carrying the Update signal) once.
 * set_progress and clear_progress then go through send, and last_kind_, last_completed_ and
 * last_total_ hold what was last sent successfully so that repeats are skipped.
 */
#include "win/launcher_progress.hpp"

#include "util/log.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <map>

namespace fenwa::win::taskbar {

namespace {

constexpr const char* TARGET = "fenwa_music::win::taskbar";
constexpr const char* IFACE = "com.canonical.Unity.LauncherEntry";
constexpr const char* OBJECT_PATH = "/com/canonical/unity/launcherentry/fenwa_music";

} // namespace

struct LauncherProgress::Bus {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
};

LauncherProgress::LauncherProgress() = default;
LauncherProgress::~LauncherProgress() = default;

bool LauncherProgress::ready() const {
    return bus_ != nullptr;
}

void LauncherProgress::warn_once(const std::string& text) {
    if (warned_)
        return;
    // warned_ is shared by init and send, so after the first logged failure of either, later ones
    // are silent.
    warned_ = true;
    FENWA_WARN(TARGET, text);
}

void LauncherProgress::init(std::uint64_t window) {
    // failed_ stops any retry after a failed connect; a window of 0 leaves progress off, and
    // window_ is set only once the bus is up.
    if (window == 0 || bus_ || failed_)
        return;
    auto bus = std::make_unique<Bus>();
    try {
        bus->connection = sdbus::createSessionBusConnection();
        bus->object = sdbus::createObject(*bus->connection, OBJECT_PATH);
        bus->object->registerSignal("Update")
            .onInterface(IFACE)
            .withParameters<std::string, std::map<std::string, sdbus::Variant>>("app_uri",
                                                                                "properties");
        bus->object->finishRegistration();
    } catch (const sdbus::Error& error) {
        failed_ = true;
        warn_once(std::string("session bus unavailable; launcher progress unavailable: ") +
                  error.what());
        return;
    }
    bus_ = std::move(bus);
    window_ = window;
}

bool LauncherProgress::send(ProgressKind kind, std::uint64_t completed, std::uint64_t total) {
    std::map<std::string, sdbus::Variant> properties;
    properties["progress-visible"] = sdbus::Variant(kind != ProgressKind::None);
    double fraction = 0.0;
    // Only Normal with a nonzero total carries a fraction: 3 of 4 gives 0.75, and 5 of 4 is
    // clamped to 1.0. Indeterminate sends a visible bar with progress 0, and None sends only
    // progress-visible false.
    if (kind == ProgressKind::Normal && total > 0)
        fraction = std::min(1.0, static_cast<double>(completed) / static_cast<double>(total));
    if (kind != ProgressKind::None)
        properties["progress"] = sdbus::Variant(fraction);
    try {
        bus_->object->emitSignal("Update").onInterface(IFACE).withArguments(std::string(APP_URI),
                                                                             properties);
    } catch (const sdbus::Error& error) {
        warn_once(std::string("launcher progress update failed: ") + error.what());
        return false;
    }
    return true;
}

void LauncherProgress::set_progress(ProgressKind kind, std::uint64_t completed,
                                    std::uint64_t total) {
    if (!bus_ || window_ == 0)
        return;
    // An unchanged report sends nothing. The last_ fields move only after a successful send, so a
    // failed one is tried again on the next call.
    if (completed == last_completed_ && total == last_total_ && kind == last_kind_)
        return;
    if (!send(kind, completed, total))
        return;
    last_completed_ = completed;
    last_total_ = total;
    last_kind_ = kind;
}

void LauncherProgress::clear_progress() {
    if (!bus_ || window_ == 0)
        return;
    // Already at the cleared state, which is also the starting state, so nothing is sent.
    if (last_kind_ == ProgressKind::None && last_completed_ == 0 && last_total_ == 0)
        return;
    if (send(ProgressKind::None, 0, 0)) {
        last_completed_ = 0;
        last_total_ = 0;
        last_kind_ = ProgressKind::None;
    }
}

} // namespace fenwa::win::taskbar
