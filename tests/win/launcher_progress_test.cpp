// Launcher progress as a dock sees it: Update signals on the session bus for the program's
// desktop entry, sent only when the progress changes.

#include "win/launcher_progress.hpp"

#include "util/log.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace fenwa::win::taskbar {
namespace {

using namespace std::chrono_literals;

// One received Update signal: the app URI and the two progress properties, each left at its
// default when the signal omits it.
struct Update {
    std::string app;
    bool visible = false;
    std::optional<double> progress;
};

class Dock {
public:
    Dock() {
        // Listens on the session bus for every Update signal of the launcher-entry interface, from
        // any sender.
        connection_ = sdbus::createSessionBusConnection();
        slot_ = connection_->addMatch(
            "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'",
            [this](sdbus::Message& message) {
                Update update;
                std::map<std::string, sdbus::Variant> props;
                // The signal body is the app URI followed by a string-to-variant dictionary.
                message >> update.app >> props;
                if (auto it = props.find("progress-visible"); it != props.end())
                    update.visible = it->second.get<bool>();
                if (auto it = props.find("progress"); it != props.end())
                    update.progress = it->second.get<double>();
                // The callback runs on the event-loop thread started below, so the list is guarded
                // and waiters are woken under the lock.
                std::lock_guard lock(mutex_);
                updates_.push_back(update);
                changed_.notify_all();
            });
        // Runs the bus loop on its own thread so signals arrive while the test thread drives the
        // code under test.
        connection_->enterEventLoopAsync();
    }
    ~Dock() { connection_->leaveEventLoop(); }

    // Waits until `count` updates arrived (or a second passed) and returns them all.
    std::vector<Update> updates(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Returns whatever has arrived even when fewer than count, so callers check the size.
        changed_.wait_for(lock, 1s, [&] { return updates_.size() >= count; });
        return updates_;
    }

private:
    std::unique_ptr<sdbus::IConnection> connection_;
    sdbus::Slot slot_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Update> updates_;
};

TEST(LauncherProgress, SendsChangesOnlyAndClearsAtTheEnd) {
    Dock dock;
    LauncherProgress progress;
    progress.set_progress(ProgressKind::Normal, 1, 2); // before init: nothing
    progress.init(0x1234);
    ASSERT_TRUE(progress.ready());

    // 30 of 120 is 0.25; the repeated call below sends nothing because the value is unchanged.
    progress.set_progress(ProgressKind::Normal, 30, 120);
    progress.set_progress(ProgressKind::Normal, 30, 120);
    // Indeterminate shows as a visible bar with progress 0.0.
    progress.set_progress(ProgressKind::Indeterminate, 0, 0);
    // Clearing hides the bar; the second clear sends nothing.
    progress.clear_progress();
    progress.clear_progress();

    const auto got = dock.updates(3);
    // A short wait for anything sent after the three expected updates.
    std::this_thread::sleep_for(100ms);
    // Waits up to a second for a fourth update, which must not come.
    ASSERT_EQ(dock.updates(4).size(), 3u);
    for (const auto& update : got)
        EXPECT_EQ(update.app, LauncherProgress::APP_URI);
    EXPECT_TRUE(got[0].visible);
    EXPECT_DOUBLE_EQ(got[0].progress.value_or(-1), 0.25);
    EXPECT_TRUE(got[1].visible);
    EXPECT_DOUBLE_EQ(got[1].progress.value_or(-1), 0.0);
    EXPECT_FALSE(got[2].visible);
}

TEST(LauncherProgress, WithoutASessionBusItWarnsOnceAndStaysOff) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    log::Capture capture;
    LauncherProgress progress;
    progress.init(7);
    progress.init(7);
    progress.set_progress(ProgressKind::Normal, 1, 2);
    if (old)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(progress.ready());
    // Two init calls on an unreachable bus produce one warning, and progress stays unavailable.
    EXPECT_EQ(capture.count({"WARN", "launcher progress unavailable"}), 1u);
}

} // namespace
} // namespace fenwa::win::taskbar
