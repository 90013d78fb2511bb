/*
 * Maps the toolkit's Key values to SDL scancodes, the indices that the harness writes into ImGui's
 * key array. Letters, the digits 1 to 9 and F1 to F12 run in the same order in both enums, so each
 * maps by its offset from the first member of its range. The other keys are matched one by one,
 * and anything unlisted gives SDL_SCANCODE_UNKNOWN.
 */
#include "ui/toolkit/input.hpp"

#include <SDL_scancode.h>

namespace fenwa::ui::toolkit {

int scancode_of(Key key) {
    const int k = static_cast<int>(key);
    // e.g. Key::C is two past Key::A, giving SDL_SCANCODE_A + 2.
    if (key >= Key::A && key <= Key::Z)
        return SDL_SCANCODE_A + (k - static_cast<int>(Key::A));
    // Num0 is left out of this range because SDL places 0 after 9 rather than before 1; the switch
    // below handles it.
    if (key >= Key::Num1 && key <= Key::Num9)
        return SDL_SCANCODE_1 + (k - static_cast<int>(Key::Num1));
    if (key >= Key::F1 && key <= Key::F12)
        return SDL_SCANCODE_F1 + (k - static_cast<int>(Key::F1));
    switch (key) {
    case Key::ArrowLeft:
        return SDL_SCANCODE_LEFT;
    case Key::ArrowRight:
        return SDL_SCANCODE_RIGHT;
    case Key::ArrowUp:
        return SDL_SCANCODE_UP;
    case Key::ArrowDown:
        return SDL_SCANCODE_DOWN;
    case Key::Home:
        return SDL_SCANCODE_HOME;
    case Key::End:
        return SDL_SCANCODE_END;
    case Key::PageUp:
        return SDL_SCANCODE_PAGEUP;
    case Key::PageDown:
        return SDL_SCANCODE_PAGEDOWN;
    case Key::Enter:
        return SDL_SCANCODE_RETURN;
    case Key::Space:
        return SDL_SCANCODE_SPACE;
    case Key::Escape:
        return SDL_SCANCODE_ESCAPE;
    case Key::Tab:
        return SDL_SCANCODE_TAB;
    case Key::Backspace:
        return SDL_SCANCODE_BACKSPACE;
    case Key::Delete:
        return SDL_SCANCODE_DELETE;
    case Key::Num0:
        return SDL_SCANCODE_0;
    case Key::Slash:
        return SDL_SCANCODE_SLASH;
    case Key::Minus:
        return SDL_SCANCODE_MINUS;
    case Key::Equals:
        return SDL_SCANCODE_EQUALS;
    case Key::Comma:
        return SDL_SCANCODE_COMMA;
    case Key::Period:
        return SDL_SCANCODE_PERIOD;
    // Key::Count and any value not listed above.
    default:
        return SDL_SCANCODE_UNKNOWN;
    }
}

} // namespace fenwa::ui::toolkit
