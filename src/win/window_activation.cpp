/*
 * Raises an X11 window of this program on a display connection of its own. It installs an error
 * handler that only sets a per-thread flag. It then checks that the window exists, that its
 * _NET_WM_PID matches when a pid is given, and that its title starts with the program's name. Only
 * then does it map the window and ask the window manager to activate it, and finally it puts the
 * previous handler back.
 */
#include "win/window_activation.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>

namespace fenwa::win {

namespace {

thread_local bool g_x_error = false;

// Returning 0 swallows the error, so a vanished window sets g_x_error instead of reaching Xlib's
// default handler, which would end the process.
int record_error(Display*, XErrorEvent*) {
    g_x_error = true;
    return 0;
}

std::optional<std::string> read_text_property(Display* display, Window window, Atom property,
                                              Atom type) {
    Atom actual_type;
    int format;
    unsigned long items, remaining;
    unsigned char* data = nullptr;
    // Reads at most 64 32-bit units, that is 256 bytes; for 8-bit text, items is the byte count.
    if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actual_type, &format,
                           &items, &remaining, &data) != Success ||
        !data)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
}

std::optional<std::uint32_t> window_pid(Display* display, Window window) {
    Atom actual_type;
    int format;
    unsigned long items, remaining;
    unsigned char* data = nullptr;
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &actual_type,
                           &format, &items, &remaining, &data) != Success ||
        !data || items == 0) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    // Xlib hands 32-bit property data back as an array of long, hence the cast through unsigned
    // long.
    auto pid = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    return pid;
}

} // namespace

void raise_x11_window(std::uint64_t id, std::optional<std::uint32_t> pid) {
    // The deleter closes the connection on every return path.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!display)
        return;
    auto old_handler = XSetErrorHandler(&record_error);
    g_x_error = false;
    auto window = static_cast<Window>(id);
    XWindowAttributes attributes;
    bool exists = XGetWindowAttributes(display.get(), window, &attributes) != 0;
    // XSync makes the server answer before g_x_error is read, so a BadWindow from the attribute
    // request has already been recorded.
    XSync(display.get(), False);
    if (exists && !g_x_error) {
        // With a pid given, a window lacking _NET_WM_PID yields nullopt, which differs from the
        // pid, so that window is left alone.
        bool owner_ok = !pid || window_pid(display.get(), window) == pid;
        auto title = read_text_property(display.get(), window,
                                        XInternAtom(display.get(), "_NET_WM_NAME", False),
                                        XInternAtom(display.get(), "UTF8_STRING", False));
        if (!title)
            title = read_text_property(display.get(), window, XA_WM_NAME, XA_STRING);
        // The title is read as the system would copy it into 128 units: at most 127 characters.
        if (title && title->size() > 127 * 4)
            title->resize(127 * 4);
        if (owner_ok && title && title->size() >= 11 && title->starts_with("Fenwa Music")) {
            XMapRaised(display.get(), window);
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2; // asked for by the user through another program
            event.xclient.data.l[1] = CurrentTime;
            // Sent to the root window with both substructure masks, where the window manager
            // listens for _NET_ACTIVE_WINDOW requests.
            XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
            XFlush(display.get());
        }
    }
    // Syncing before the old handler returns makes errors from the map and the send land in
    // record_error.
    XSync(display.get(), False);
    XSetErrorHandler(old_handler);
}

} // namespace fenwa::win
