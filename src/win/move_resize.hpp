#pragma once

// Handing a pointer drag to the X11 window manager: the frameless window asks it to move or
// resize the window with the button that is held (_NET_WM_MOVERESIZE), as a title bar or frame
// of its own would.

#include <cstdint>

namespace fenwa::win {

// The window manager's directions: the eight edges and corners, and a move.
enum class MoveResize : std::uint8_t {
    TopLeft = 0,
    Top = 1,
    TopRight = 2,
    Right = 3,
    BottomRight = 4,
    Bottom = 5,
    BottomLeft = 6,
    Left = 7,
    Move = 8,
};

// Releases the pointer grab that `display` (the window's own connection, an X11 `Display*`)
// holds from the button press, then asks the window manager to take over the drag that started
// at root coordinates (`root_x`, `root_y`) with `button` (1 primary). False without a display.
bool begin_move_resize(void* display, std::uint64_t window, int root_x, int root_y,
                       MoveResize direction, int button);

} // namespace fenwa::win
