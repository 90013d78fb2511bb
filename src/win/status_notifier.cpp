/*
 * Publishes a StatusNotifierItem tray icon with a dbusmenu context menu on the session bus. create
 * registers both objects, starts the bus thread and registers the item with the watcher. The bus
 * thread answers property and menu calls from one Bus state. Clicks on the icon or on menu entries
 * only append item ids to Bus::chosen under its mutex and call wake. The UI thread collects them
 * with drain_menu_events. set_tooltip and set_icon change the shared tooltip and pixmap under the
 * same mutex, then emit a signal so hosts read them again.
 */
#include "win/status_notifier.hpp"

#include "util/log.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <tuple>

namespace fenwa::win {

namespace {

constexpr const char* TARGET = "fenwa_music::win";
constexpr const char* ITEM_IFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_IFACE = "com.canonical.dbusmenu";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";

using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;
using Properties = std::map<std::string, sdbus::Variant>;
using LayoutNode = sdbus::Struct<std::int32_t, Properties, std::vector<sdbus::Variant>>;
using GroupEntry = sdbus::Struct<std::int32_t, Properties>;
using MenuEvent = sdbus::Struct<std::int32_t, std::string, sdbus::Variant, std::uint32_t>;

// The icon as the protocol carries it: ARGB32 words in network byte order.
Pixmap to_pixmap(const Canvas& canvas) {
    // Input is taken as R,G,B,A bytes per pixel and reordered to A,R,G,B. For example,
    // (10,20,30,255) becomes (255,10,20,30). Bytes past the last whole pixel stay zero.
    std::vector<std::uint8_t> argb(canvas.pixels.size());
    for (std::size_t i = 0; i + 3 < canvas.pixels.size(); i += 4) {
        argb[i] = canvas.pixels[i + 3];
        argb[i + 1] = canvas.pixels[i];
        argb[i + 2] = canvas.pixels[i + 1];
        argb[i + 3] = canvas.pixels[i + 2];
    }
    return Pixmap(static_cast<std::int32_t>(canvas.width), static_cast<std::int32_t>(canvas.height),
                  std::move(argb));
}

// Menu item n (1-based) is tray_menu()[n - 1]; 0 is the root.
Properties item_properties(std::int32_t id) {
    // Id 0 is the root, which only declares a submenu. An entry with an empty id (the fifth) is a
    // separator with no label. Callers must check the id with valid_item first, because there is
    // no bounds check here.
    Properties props;
    if (id == 0) {
        props["children-display"] = sdbus::Variant(std::string("submenu"));
        return props;
    }
    const auto& item = tray_menu()[static_cast<std::size_t>(id - 1)];
    if (item.id.empty()) {
        props["type"] = sdbus::Variant(std::string("separator"));
        return props;
    }
    props["label"] = sdbus::Variant(item.label);
    props["enabled"] = sdbus::Variant(true);
    props["visible"] = sdbus::Variant(true);
    return props;
}

bool valid_item(std::int32_t id) {
    // Ids 0 to size() inclusive are valid; with six entries, that is 0 to 6.
    return id >= 0 && static_cast<std::size_t>(id) <= tray_menu().size();
}

Properties filtered(Properties props, const std::vector<std::string>& names) {
    // An empty name list means all properties, as the dbusmenu calls use it.
    if (names.empty())
        return props;
    Properties out;
    for (const auto& name : names)
        if (auto it = props.find(name); it != props.end())
            out.insert(*it);
    return out;
}

} // namespace

const std::vector<TrayMenuItem>& tray_menu() {
    static const std::vector<TrayMenuItem> items{
        {"show", "Show Fenwa Music"}, {"play", "Play / Pause"}, {"next", "Next"},
        {"prev", "Previous"},         {"", ""},                 {"quit", "Quit"},
    };
    return items;
}

// The connection owns the bus thread. The fields under `mutex` are read by that thread's getters
// and handlers and written by the UI thread.
struct StatusNotifierTray::Bus {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> item;
    std::unique_ptr<sdbus::IObject> menu;
    std::string name;

    std::mutex mutex;
    std::string tooltip;
    Pixmap pixmap;
    std::vector<std::string> chosen;
};

StatusNotifierTray::StatusNotifierTray(std::function<void()> wake) : wake_(std::move(wake)) {}

// The event loop is left first, so no handler runs against this state while the objects and then
// the connection are destroyed.
StatusNotifierTray::~StatusNotifierTray() {
    if (!bus_)
        return;
    try {
        bus_->connection->leaveEventLoop();
    } catch (const std::exception&) {
    }
    bus_->menu.reset();
    bus_->item.reset();
    bus_->connection.reset();
}

bool StatusNotifierTray::exists() const {
    return bus_ != nullptr;
}

std::string StatusNotifierTray::bus_name() const {
    return bus_ ? bus_->name : std::string();
}

bool StatusNotifierTray::create(const std::string& tooltip, const Canvas& picture) {
    // A second call does nothing and reports success; after a failed call, bus_ stays null and
    // create can be tried again.
    if (bus_)
        return true;
    auto bus = std::make_unique<Bus>();
    bus->tooltip = tooltip;
    bus->pixmap = to_pixmap(picture);
    // The handlers keep a raw pointer to the Bus state. It stays valid after the move into bus_,
    // because the unique_ptr moves but the object does not.
    Bus* state = bus.get();
    auto wake = wake_;
    auto choose = [state, wake](std::string id) {
        {
            std::lock_guard lock(state->mutex);
            state->chosen.push_back(std::move(id));
        }
        if (wake)
            wake();
    };
    try {
        bus->connection = sdbus::createSessionBusConnection();
        // Pid 4242 gives "org.kde.StatusNotifierItem-4242-1"; the pid keeps the names of separate
        // processes apart.
        bus->name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
        bus->connection->requestName(bus->name);

        bus->item = sdbus::createObject(*bus->connection, ITEM_PATH);
        auto& item = *bus->item;
        auto text = [&item](const char* name, std::string value) {
            item.registerProperty(name).onInterface(ITEM_IFACE).withGetter(
                [value] { return value; });
        };
        text("Category", "ApplicationStatus");
        text("Id", "fenwa-music");
        text("Title", "Fenwa Music");
        text("Status", "Active");
        text("IconName", "");
        text("OverlayIconName", "");
        text("AttentionIconName", "");
        text("AttentionMovieName", "");
        item.registerProperty("WindowId").onInterface(ITEM_IFACE).withGetter([] {
            return std::int32_t{0};
        });
        item.registerProperty("ItemIsMenu").onInterface(ITEM_IFACE).withGetter([] {
            return false;
        });
        item.registerProperty("Menu").onInterface(ITEM_IFACE).withGetter([] {
            return sdbus::ObjectPath(MENU_PATH);
        });
        item.registerProperty("IconPixmap").onInterface(ITEM_IFACE).withGetter([state] {
            std::lock_guard lock(state->mutex);
            // The getter copies the pixmap under the lock, so set_icon on the UI thread cannot
            // change it mid-read.
            return std::vector<Pixmap>{state->pixmap};
        });
        for (const char* name : {"OverlayIconPixmap", "AttentionIconPixmap"})
            item.registerProperty(name).onInterface(ITEM_IFACE).withGetter([] {
                return std::vector<Pixmap>{};
            });
        item.registerProperty("ToolTip").onInterface(ITEM_IFACE).withGetter([state] {
            std::lock_guard lock(state->mutex);
            return ToolTip(std::string(), std::vector<Pixmap>{}, state->tooltip, std::string());
        });
        // Activating the icon (a click on most desktops) is the double click of other systems.
        item.registerMethod("Activate")
            .onInterface(ITEM_IFACE)
            .withInputParamNames("x", "y")
            .implementedAs([choose](std::int32_t, std::int32_t) { choose("show"); });
        // These calls are accepted and do nothing, so the icon only reacts to Activate and to menu
        // events.
        item.registerMethod("SecondaryActivate")
            .onInterface(ITEM_IFACE)
            .withInputParamNames("x", "y")
            .implementedAs([](std::int32_t, std::int32_t) {});
        item.registerMethod("ContextMenu")
            .onInterface(ITEM_IFACE)
            .withInputParamNames("x", "y")
            .implementedAs([](std::int32_t, std::int32_t) {});
        item.registerMethod("Scroll")
            .onInterface(ITEM_IFACE)
            .withInputParamNames("delta", "orientation")
            .implementedAs([](std::int32_t, std::string) {});
        for (const char* name : {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon",
                                 "NewToolTip"})
            item.registerSignal(name).onInterface(ITEM_IFACE);
        item.registerSignal("NewStatus").onInterface(ITEM_IFACE).withParameters<std::string>(
            "status");
        item.finishRegistration();

        bus->menu = sdbus::createObject(*bus->connection, MENU_PATH);
        auto& menu = *bus->menu;
        menu.registerProperty("Version").onInterface(MENU_IFACE).withGetter([] {
            return std::uint32_t{3};
        });
        menu.registerProperty("TextDirection").onInterface(MENU_IFACE).withGetter([] {
            return std::string("ltr");
        });
        menu.registerProperty("Status").onInterface(MENU_IFACE).withGetter([] {
            return std::string("normal");
        });
        menu.registerProperty("IconThemePath").onInterface(MENU_IFACE).withGetter([] {
            return std::vector<std::string>{};
        });
        menu.registerMethod("GetLayout")
            .onInterface(MENU_IFACE)
            .withInputParamNames("parentId", "recursionDepth", "propertyNames")
            .withOutputParamNames("revision", "layout")
            .implementedAs([](std::int32_t parent, std::int32_t depth,
                              std::vector<std::string> names) {
                if (!valid_item(parent))
                    throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "No such item.");
                std::vector<sdbus::Variant> children;
                // Children are listed only for the root, and only when the depth is not 0. Any
                // other item is a leaf, and the revision is always 1 because the menu never
                // changes.
                if (parent == 0 && depth != 0) {
                    for (std::int32_t id = 1; id <= std::int32_t(tray_menu().size()); ++id)
                        children.emplace_back(LayoutNode(id, filtered(item_properties(id), names),
                                                         std::vector<sdbus::Variant>{}));
                }
                return std::make_tuple(
                    std::uint32_t{1},
                    LayoutNode(parent, filtered(item_properties(parent), names),
                               std::move(children)));
            });
        menu.registerMethod("GetGroupProperties")
            .onInterface(MENU_IFACE)
            .withInputParamNames("ids", "propertyNames")
            .withOutputParamNames("properties")
            .implementedAs([](std::vector<std::int32_t> ids, std::vector<std::string> names) {
                std::vector<GroupEntry> out;
                // Invalid ids are skipped silently rather than reported.
                for (auto id : ids)
                    if (valid_item(id))
                        out.emplace_back(id, filtered(item_properties(id), names));
                return out;
            });
        menu.registerMethod("GetProperty")
            .onInterface(MENU_IFACE)
            .withInputParamNames("id", "name")
            .withOutputParamNames("value")
            .implementedAs([](std::int32_t id, std::string name) {
                if (valid_item(id)) {
                    auto props = item_properties(id);
                    if (auto it = props.find(name); it != props.end())
                        return it->second;
                }
                throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "No such property.");
            });
        auto on_event = [choose](std::int32_t id, const std::string& kind) {
            // Only "clicked" on an entry with id 1 or higher does anything. Separators have no id
            // and are dropped below.
            if (kind != "clicked" || id <= 0 || !valid_item(id))
                return;
            const auto& item = tray_menu()[static_cast<std::size_t>(id - 1)];
            if (!item.id.empty())
                choose(item.id);
        };
        menu.registerMethod("Event")
            .onInterface(MENU_IFACE)
            .withInputParamNames("id", "eventId", "data", "timestamp")
            .implementedAs([on_event](std::int32_t id, std::string kind, sdbus::Variant,
                                      std::uint32_t) { on_event(id, kind); });
        menu.registerMethod("EventGroup")
            .onInterface(MENU_IFACE)
            .withInputParamNames("events")
            .withOutputParamNames("idErrors")
            .implementedAs([on_event](std::vector<MenuEvent> events) {
                std::vector<std::int32_t> errors;
                for (const auto& event : events) {
                    // Invalid ids are returned to the caller. Id 0 is valid, so it raises no
                    // error, but on_event ignores it.
                    if (!valid_item(event.get<0>()))
                        errors.push_back(event.get<0>());
                    else
                        on_event(event.get<0>(), event.get<1>());
                }
                return errors;
            });
        menu.registerMethod("AboutToShow")
            .onInterface(MENU_IFACE)
            .withInputParamNames("id")
            .withOutputParamNames("needUpdate")
            .implementedAs([](std::int32_t) { return false; });
        menu.registerMethod("AboutToShowGroup")
            .onInterface(MENU_IFACE)
            .withInputParamNames("ids")
            .withOutputParamNames("updatesNeeded", "idErrors")
            .implementedAs([](std::vector<std::int32_t>) {
                return std::make_tuple(std::vector<std::int32_t>{}, std::vector<std::int32_t>{});
            });
        menu.registerSignal("ItemsPropertiesUpdated")
            .onInterface(MENU_IFACE)
            .withParameters<std::vector<GroupEntry>,
                            std::vector<sdbus::Struct<std::int32_t, std::vector<std::string>>>>(
                "updatedProps", "removedProps");
        menu.registerSignal("LayoutUpdated")
            .onInterface(MENU_IFACE)
            .withParameters<std::uint32_t, std::int32_t>("revision", "parent");
        menu.registerSignal("ItemActivationRequested")
            .onInterface(MENU_IFACE)
            .withParameters<std::int32_t, std::uint32_t>("id", "timestamp");
        menu.finishRegistration();

        // The loop starts before the watcher call, so the bus thread can answer incoming calls
        // while this thread waits up to 2 seconds for the reply.
        bus->connection->enterEventLoopAsync();

        // Without a watcher no panel shows the icon; that is a failed creation.
        auto watcher = sdbus::createProxy(*bus->connection, WATCHER_NAME, WATCHER_PATH);
        watcher->callMethod("RegisterStatusNotifierItem")
            .onInterface(WATCHER_NAME)
            .withArguments(bus->name)
            .withTimeout(std::chrono::seconds(2));
    } catch (const sdbus::Error& error) {
        // Any sdbus error from connecting to registering lands here. The loop is stopped and the
        // objects dropped before the Bus, with its connection, goes out of scope.
        FENWA_DEBUG(TARGET, "status notifier item unavailable", log::display("error", error.what()));
        if (bus->connection) {
            try {
                bus->connection->leaveEventLoop();
            } catch (const std::exception&) {
            }
        }
        bus->menu.reset();
        bus->item.reset();
        return false;
    }
    bus_ = std::move(bus);
    return true;
}

void StatusNotifierTray::set_tooltip(const std::string& text) {
    if (!bus_)
        return;
    {
        std::lock_guard lock(bus_->mutex);
        bus_->tooltip = text;
    }
    try {
        // The signal carries no data; hosts fetch the new value through the ToolTip getter.
        bus_->item->emitSignal("NewToolTip").onInterface(ITEM_IFACE);
    } catch (const sdbus::Error& error) {
        FENWA_TRACE(TARGET, "tray set_tooltip failed", log::display("error", error.what()));
    }
}

void StatusNotifierTray::set_icon(const Canvas& picture) {
    if (!bus_)
        return;
    {
        std::lock_guard lock(bus_->mutex);
        bus_->pixmap = to_pixmap(picture);
    }
    try {
        bus_->item->emitSignal("NewIcon").onInterface(ITEM_IFACE);
    } catch (const sdbus::Error& error) {
        FENWA_TRACE(TARGET, "tray set_icon failed", log::display("error", error.what()));
    }
}

std::vector<std::string> StatusNotifierTray::drain_menu_events() {
    if (!bus_)
        return {};
    std::lock_guard lock(bus_->mutex);
    // Returns the ids in the order they were queued and leaves the queue empty, so each click is
    // handed out once.
    return std::exchange(bus_->chosen, {});
}

} // namespace fenwa::win
