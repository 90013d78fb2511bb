// The notification-area icon on a test session bus: without a StatusNotifierWatcher it can't be
// created; with one it registers, and activations and menu clicks made with `busctl` reach the
// UI's queue as the menu ids.

#include "win/status_notifier.hpp"

#include "support/support.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <mutex>

namespace fenwa::win {
namespace {

// Runs busctl against the user session bus, the same bus the tray and the fake watcher use; the
// caller reads the exit code and the captured output.
test::CommandResult busctl(std::vector<std::string> args) {
    std::vector<std::string> argv{"busctl", "--user"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_command(argv);
}

// A stand-in for the panel's watcher: it records the items that register.
class FakeWatcher {
public:
    // Takes the well-known watcher name and serves RegisterStatusNotifierItem on
    // /StatusNotifierWatcher; enterEventLoopAsync dispatches on its own thread, so the handler
    // runs alongside the test body.
    FakeWatcher() {
        connection_ = sdbus::createSessionBusConnection("org.kde.StatusNotifierWatcher");
        object_ = sdbus::createObject(*connection_, "/StatusNotifierWatcher");
        object_->registerMethod("RegisterStatusNotifierItem")
            .onInterface("org.kde.StatusNotifierWatcher")
            .implementedAs([this](std::string service) {
                // The lock is needed because this runs on the event-loop thread while registered()
                // reads from the test thread.
                std::lock_guard lock(mutex_);
                registered_.push_back(service);
            });
        object_->finishRegistration();
        connection_->enterEventLoopAsync();
    }
    ~FakeWatcher() {
        // The loop stops first so no call is dispatched while the object is torn down, and the
        // object goes before the connection it was created on.
        connection_->leaveEventLoop();
        object_.reset();
    }
    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> registered() {
        std::lock_guard lock(mutex_);
        return registered_;
    }

private:
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::mutex mutex_;
    std::vector<std::string> registered_;
};

TEST(StatusNotifierTray, WithoutAWatcherTheIconIsNotCreated) {
    // No FakeWatcher exists here, so nothing owns the watcher name and create has to fail.
    StatusNotifierTray tray({});
    EXPECT_FALSE(tray.create("Fenwa Music", *decode_tray_picture()));
    EXPECT_FALSE(tray.exists());
    EXPECT_TRUE(tray.drain_menu_events().empty());
    // A tooltip on a tray that was never created must simply be accepted.
    tray.set_tooltip("nothing to show");
}

TEST(StatusNotifierTray, RegistersAndQueuesActivationsAndMenuClicks) {
    FakeWatcher watcher;
    int wakes = 0;
    // wakes counts the callbacks the tray makes to wake the UI.
    StatusNotifierTray tray([&wakes] { ++wakes; });
    ASSERT_TRUE(tray.create("Fenwa Music", *decode_tray_picture()));
    // The item registers once, under its own bus name.
    ASSERT_EQ(watcher.registered(), std::vector<std::string>{tray.bus_name()});

    const auto item = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"call", tray.bus_name(), StatusNotifierTray::ITEM_PATH,
                                      "org.kde.StatusNotifierItem"};
        argv.insert(argv.end(), args.begin(), args.end());
        return busctl(argv);
    };
    const auto menu = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"call", tray.bus_name(), StatusNotifierTray::MENU_PATH,
                                      "com.canonical.dbusmenu"};
        argv.insert(argv.end(), args.begin(), args.end());
        return busctl(argv);
    };
    // Activate and SecondaryActivate take x and y coordinates, given here as "ii" 10 10.
    ASSERT_EQ(item({"Activate", "ii", "10", "10"}).exit_code, 0);
    ASSERT_EQ(item({"SecondaryActivate", "ii", "10", "10"}).exit_code, 0);
    // The dbusmenu Event signature isvu is item id, event type, a variant (here an empty string,
    // typed "s") and a timestamp of 0.
    for (const char* id : {"1", "2", "3", "4", "5", "6"})
        ASSERT_EQ(menu({"Event", "isvu", id, "clicked", "s", "", "0"}).exit_code, 0);
    // Only clicks count, so a hover on a valid id must add nothing to the queue.
    ASSERT_EQ(menu({"Event", "isvu", "2", "hovered", "s", "", "0"}).exit_code, 0);

    // Eight activations and clicks are sent, but exactly six ids are expected, in arrival order;
    // the second drain shows that draining empties the queue.
    EXPECT_EQ(tray.drain_menu_events(),
              (std::vector<std::string>{"show", "show", "play", "next", "prev", "quit"}));
    EXPECT_TRUE(tray.drain_menu_events().empty());
    // One wake for each of the six queued entries.
    EXPECT_EQ(wakes, 6);
}

TEST(StatusNotifierTray, MenuLayoutHasTheFiveItemsAndTheSeparator) {
    FakeWatcher watcher;
    StatusNotifierTray tray({});
    ASSERT_TRUE(tray.create("Fenwa Music", *decode_tray_picture()));
    // The "--" stops busctl from reading the -1 recursion depth as an option; the arguments are
    // parent id 0, depth -1 and an empty list of property names.
    const auto layout = busctl({"call", "--", tray.bus_name(), StatusNotifierTray::MENU_PATH,
                                "com.canonical.dbusmenu", "GetLayout", "iias", "0", "-1", "0"});
    ASSERT_EQ(layout.exit_code, 0) << layout.output;
    const auto& text = layout.output;
    // Each search starts where the previous label was found, so the labels must appear in this
    // order.
    std::size_t at = 0;
    for (const char* piece : {"\"Show Fenwa Music\"", "\"Play / Pause\"", "\"Next\"",
                              "\"Previous\"", "\"separator\"", "\"Quit\""}) {
        const auto found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " in " << text;
        at = found;
    }
}

TEST(StatusNotifierTray, PublishesTheIconAsArgbAndTheTooltip) {
    FakeWatcher watcher;
    StatusNotifierTray tray({});
    const auto picture = compose_tray_badge(true);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(tray.create("Fenwa Music", *picture));
    const auto get = [&](const char* name) {
        return busctl({"get-property", tray.bus_name(), StatusNotifierTray::ITEM_PATH,
                       "org.kde.StatusNotifierItem", name})
            .output;
    };
    const auto pixmap = get("IconPixmap");
    // The rfind at position 0 is a starts-with check: one pixmap, 32 by 32, with 4096 bytes (32 ×
    // 32 × 4). The prefix is 21 characters long, so the bytes start at offset 21.
    ASSERT_EQ(pixmap.rfind("a(iiay) 1 32 32 4096 ", 0), 0u) << pixmap.substr(0, 60);
    // The first pixel, as alpha, red, green, blue.
    const auto& p = picture->pixels;
    // busctl prints each byte in decimal, separated by spaces. The expected text is the canvas
    // bytes reordered from their in-memory R, G, B, A order.
    const std::string first = std::to_string(p[3]) + " " + std::to_string(p[0]) + " " +
                              std::to_string(p[1]) + " " + std::to_string(p[2]);
    EXPECT_EQ(pixmap.substr(21, first.size()), first);

    tray.set_tooltip("Song - Artist");
    // busctl prints the title inside the ToolTip struct as a quoted string.
    EXPECT_NE(get("ToolTip").find("\"Song - Artist\""), std::string::npos) << get("ToolTip");
}

} // namespace
} // namespace fenwa::win
