#pragma once

// The notification-area icon on Linux desktops: a StatusNotifierItem with a DBusMenu menu on the
// session bus, registered with the desktop's StatusNotifierWatcher. Activating the icon and
// choosing a menu item only queue the item's id for the UI thread; the picture and tooltip are
// pushed from the UI thread.

#include "win/tray_badge.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fenwa::win {

struct TrayMenuItem {
    // Empty for a separator.
    std::string id;
    std::string label;
};

// The icon's menu, in order: "show", "play", "next", "prev", a separator and "quit".
const std::vector<TrayMenuItem>& tray_menu();

class StatusNotifierTray {
public:
    static constexpr const char* ITEM_PATH = "/StatusNotifierItem";
    static constexpr const char* MENU_PATH = "/MenuBar";

    explicit StatusNotifierTray(std::function<void()> wake);
    ~StatusNotifierTray();
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    // Publishes the icon with its tooltip and picture and registers it with the watcher. False,
    // with nothing left on the bus, when there is no session bus or no watcher takes it.
    bool create(const std::string& tooltip, const Canvas& picture);
    bool exists() const;
    std::string bus_name() const;

    void set_tooltip(const std::string& text);
    void set_icon(const Canvas& picture);

    // Ids of the chosen menu items since the last call, oldest first; activating the icon counts
    // as "show".
    std::vector<std::string> drain_menu_events();

private:
    struct Bus;
    std::function<void()> wake_;
    std::unique_ptr<Bus> bus_;
};

} // namespace fenwa::win
