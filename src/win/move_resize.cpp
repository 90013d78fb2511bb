#include "win/move_resize.hpp"

#include <X11/Xlib.h>

namespace fenwa::win {

bool begin_move_resize(void* display_handle, std::uint64_t window, int root_x, int root_y,
                       MoveResize direction, int button) {
    auto* display = static_cast<Display*>(display_handle);
    if (!display || window == 0)
        return false;
    // The press gave our connection an implicit grab; the window manager can't grab the pointer
    // for the drag while we hold it.
    XUngrabPointer(display, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = root_x;
    event.xclient.data.l[1] = root_y;
    event.xclient.data.l[2] = static_cast<long>(direction);
    event.xclient.data.l[3] = button;
    event.xclient.data.l[4] = 1; // asked for by the application itself
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    return true;
}

} // namespace fenwa::win
