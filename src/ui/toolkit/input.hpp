#pragma once

// The input of one frame as the toolkit's widgets read it: the pointer, the modifiers and the
// key presses (repeats included), each of which a widget can consume.

#include "ui/toolkit/geometry.hpp"

#include <optional>
#include <vector>

namespace fenwa::ui::toolkit {

enum class Key : unsigned char {
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Home,
    End,
    PageUp,
    PageDown,
    Enter,
    Space,
    Escape,
    Tab,
    Backspace,
    Delete,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Slash,
    Minus,
    Equals,
    Comma,
    Period,
    Count,
};

// The SDL scancode that ImGui's key array holds for a key.
int scancode_of(Key key);

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool command = false; // the Super key

    constexpr bool any() const { return ctrl || shift || alt || command; }
    constexpr bool operator==(const Modifiers&) const = default;
    static constexpr Modifiers none() { return {}; }
    static constexpr Modifiers shift_only() { return {false, true, false, false}; }
    static constexpr Modifiers ctrl_only() { return {true, false, false, false}; }
};

struct KeyPress {
    Key key;
    Modifiers modifiers;
    bool consumed = false;
};

enum class PointerButton : unsigned char { Primary, Secondary, Middle };

struct Input {
    double time = 0.0; // seconds since the toolkit started
    float dt = 0.0f;   // seconds since the previous frame
    std::optional<Vec2> pointer;
    bool down[3] = {};
    bool pressed[3] = {};
    bool released[3] = {};
    Vec2 wheel;
    Modifiers modifiers;
    std::vector<KeyPress> keys;

    bool key_pressed(Key key) const {
        for (const KeyPress& k : keys)
            if (k.key == key && !k.consumed)
                return true;
        return false;
    }
    // Consumes one unconsumed press of `key` made with exactly `mods` held.
    bool consume_key(Modifiers mods, Key key) {
        for (KeyPress& k : keys)
            if (k.key == key && !k.consumed && k.modifiers == mods) {
                k.consumed = true;
                return true;
            }
        return false;
    }
    bool is_down(PointerButton b) const { return down[static_cast<int>(b)]; }
    bool is_pressed(PointerButton b) const { return pressed[static_cast<int>(b)]; }
    bool is_released(PointerButton b) const { return released[static_cast<int>(b)]; }
};

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::Key;
using toolkit::Modifiers;
} // namespace fenwa::ui
