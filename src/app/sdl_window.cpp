/*
 * Implements WindowCommands on an SDL window from the host context. Most calls map directly to SDL
 * window functions. The state queries read SDL's window flags, which count as 0 without a window.
 * Moving and resizing are handed to the X11 window manager. After that hand-over a button release
 * is pushed, because the toolkit misses the real one. On other window systems the hand-over does
 * nothing and logs once per object.
 */
#include "app/sdl_window.hpp"

#include "util/log.hpp"
#include "win/move_resize.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cmath>

namespace fenwa::app {

namespace {

constexpr const char* TARGET = "fenwa_music::win";

// The switch covers every ResizeDirection. The return after it only catches values outside the
// enumeration.
win::MoveResize direction_of(ResizeDirection d) {
    switch (d) {
    case ResizeDirection::NorthWest: return win::MoveResize::TopLeft;
    case ResizeDirection::NorthEast: return win::MoveResize::TopRight;
    case ResizeDirection::SouthWest: return win::MoveResize::BottomLeft;
    case ResizeDirection::SouthEast: return win::MoveResize::BottomRight;
    case ResizeDirection::North: return win::MoveResize::Top;
    case ResizeDirection::South: return win::MoveResize::Bottom;
    case ResizeDirection::West: return win::MoveResize::Left;
    case ResizeDirection::East: return win::MoveResize::Right;
    }
    return win::MoveResize::Move;
}

// Rounds to the nearest whole number, halves away from zero; e.g. 799.5 becomes 800.
int points(float value) {
    return static_cast<int>(std::lround(value));
}

class SdlWindowCommands final : public WindowCommands {
public:
    explicit SdlWindowCommands(host::Context& ctx) : ctx_(ctx), window_(ctx.sdl_window()) {}

    std::uint64_t native_id() const override { return ctx_.native_window_id(); }
    void set_visible(bool visible) override {
        if (visible)
            SDL_ShowWindow(window_);
        else
            SDL_HideWindow(window_);
    }
    bool visible() const override { return (flags() & SDL_WINDOW_SHOWN) != 0; }
    void focus() override { SDL_RaiseWindow(window_); }
    void close() override { ctx_.close(); }
    void minimize() override { SDL_MinimizeWindow(window_); }
    void set_maximized(bool maximized) override {
        // Unmaximizing restores only a maximized window, so a normal or minimized one stays as it
        // is.
        if (maximized)
            SDL_MaximizeWindow(window_);
        else if (flags() & SDL_WINDOW_MAXIMIZED)
            SDL_RestoreWindow(window_);
    }
    bool maximized() const override { return (flags() & SDL_WINDOW_MAXIMIZED) != 0; }
    void set_inner_size(float width, float height) override {
        SDL_SetWindowSize(window_, points(width), points(height));
    }
    void set_min_inner_size(float width, float height) override {
        SDL_SetWindowMinimumSize(window_, points(width), points(height));
    }
    std::optional<std::pair<float, float>> inner_size() const override {
        // A minimised window keeps its last size in SDL but has no area on screen.
        if (!window_ || (flags() & SDL_WINDOW_MINIMIZED))
            return std::nullopt;
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return std::pair<float, float>{static_cast<float>(w), static_cast<float>(h)};
    }
    void begin_move() override { hand_over(win::MoveResize::Move); }
    void begin_resize(ResizeDirection direction) override { hand_over(direction_of(direction)); }

private:
    // Gives 0 without a window, so every flag query reads false.
    Uint32 flags() const { return window_ ? SDL_GetWindowFlags(window_) : 0; }

    void hand_over(win::MoveResize direction) {
        // SDL_GetWindowWMInfo needs the caller's SDL version filled in first.
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        // Without a window, window-system info or an X11 session, the drag is refused.
        if (!window_ || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) {
            // Wayland lets only the compositor's own decorations move a window this way.
            if (!warned_) {
                warned_ = true;
                FENWA_INFO(TARGET, "the window manager can't take over a window drag here");
            }
            return;
        }
        // Mouse capture is released so the window manager can take the pointer.
        SDL_CaptureMouse(SDL_FALSE);
        int x = 0, y = 0;
        // Global pointer coordinates, as the window manager gets them.
        SDL_GetGlobalMouseState(&x, &y);
        win::begin_move_resize(info.info.x11.display, static_cast<std::uint64_t>(info.info.x11.window),
                               x, y, direction, 1);
        // The window manager takes the button's release, so the toolkit never sees it: tell it
        // the button is up, or the next click would read as the end of a drag.
        SDL_Event up{};
        up.type = SDL_MOUSEBUTTONUP;
        up.button.windowID = SDL_GetWindowID(window_);
        up.button.button = SDL_BUTTON_LEFT;
        up.button.state = SDL_RELEASED;
        up.button.clicks = 1;
        int wx = 0, wy = 0;
        // The pushed release uses window-relative coordinates, which SDL mouse events carry.
        SDL_GetMouseState(&wx, &wy);
        up.button.x = wx;
        up.button.y = wy;
        SDL_PushEvent(&up);
    }

    host::Context& ctx_;
    SDL_Window* window_;
    // Keeps the refused-drag message to once per object.
    bool warned_ = false;
};

} // namespace

std::unique_ptr<WindowCommands> sdl_window_commands(host::Context& ctx) {
    return std::make_unique<SdlWindowCommands>(ctx);
}

} // namespace fenwa::app
