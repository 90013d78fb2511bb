#pragma once

// The part of the window commands the frame shell needs: handing a pointer drag on the title
// bar or a resize edge to the window manager, which then moves or resizes the frameless window.

#include <cstdint>

namespace fenwa::app {

// The edge or corner a resize starts from.
enum class ResizeDirection : std::uint8_t {
    NorthWest,
    NorthEast,
    SouthWest,
    SouthEast,
    North,
    South,
    West,
    East,
};

const char* resize_direction_name(ResizeDirection d);

class WindowDrag {
public:
    virtual ~WindowDrag() = default;
    // Starts an interactive move of the window with the pointer button that is held.
    virtual void begin_move() = 0;
    // Starts an interactive resize from the given edge or corner.
    virtual void begin_resize(ResizeDirection direction) = 0;
};

inline const char* resize_direction_name(ResizeDirection d) {
    switch (d) {
    case ResizeDirection::NorthWest: return "north-west";
    case ResizeDirection::NorthEast: return "north-east";
    case ResizeDirection::SouthWest: return "south-west";
    case ResizeDirection::SouthEast: return "south-east";
    case ResizeDirection::North: return "north";
    case ResizeDirection::South: return "south";
    case ResizeDirection::West: return "west";
    case ResizeDirection::East: return "east";
    }
    return "?";
}

} // namespace fenwa::app
