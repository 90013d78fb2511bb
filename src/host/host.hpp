#pragma once

// The window host: an SDL2 window with an OpenGL 3 context and Dear ImGui, and a frame loop
// that draws only when something asked for it.

#include "host/repaint.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

namespace fenwa::host {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct WindowOptions {
    std::string title = "Fenwa Music";
    std::string app_id = "fenwa.music";
    int width = 1280;
    int height = 800;
    int min_width = 860;
    int min_height = 560;
    std::optional<Icon> icon;
    bool decorations = false;
    bool resizable = true;
    bool taskbar = true;
};

struct Options {
    WindowOptions window;
    // The toolkit's own state file (ImGui's layout and, when kept, the window geometry).
    std::optional<std::filesystem::path> state_file;
    // Whether the window's position, size and maximised state are saved and restored.
    bool persist_window = true;
};

// One press or release of a key that reached the window. The key is SDL's keycode, which follows
// the keyboard layout (the key that types "q" is SDLK_q wherever it sits).
struct KeyEvent {
    std::int32_t keycode = 0;
    bool pressed = true;
    // The system's auto-repeat while the key is held.
    bool repeat = false;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

// The keyboard as the per-frame logic sees it: what happened since the previous frame, and who
// had the keyboard when that frame ended (which is where the typing went).
struct KeyboardState {
    std::vector<KeyEvent> events; // oldest first
    bool text_field_focused = false;
    // Any control held the keyboard: a text field, or a widget taking keys of its own.
    bool widget_focused = false;
};

// What the application sees of the host during creation and every frame.
class Context {
public:
    virtual ~Context() = default;

    virtual void request_repaint() = 0;
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    // Asks the loop to end after this frame.
    virtual void close() = 0;

    virtual SDL_Window* sdl_window() const = 0;
    // The X11 window id, 0 when the window has none.
    virtual std::uint64_t native_window_id() const = 0;
    virtual const util::Clock& clock() const = 0;
    // Number of frames drawn so far.
    virtual std::uint64_t frame_number() const = 0;
    // The last drawn frame as RGBA rows from the top; for screenshots.
    virtual std::vector<std::uint8_t> read_pixels(int& width, int& height) const = 0;
    // The keys of this frame. A host without a keyboard reports none.
    virtual const KeyboardState& keyboard() const;
    // The files dropped on the window since the last frame, in drop order; taking them leaves
    // none.
    virtual std::vector<std::filesystem::path> take_dropped_files() { return {}; }
};

// Wakes the frame loop from any thread (the next frame is drawn at once).
void wake_from_any_thread();

class Application {
public:
    virtual ~Application() = default;
    // Per-frame logic, before the UI.
    virtual void frame_logic(Context& ctx) = 0;
    // Per-frame UI, inside an ImGui frame.
    virtual void frame_ui(Context& ctx) = 0;
    // Asked every auto_save_interval() and once at exit, before on_exit.
    virtual void on_save() {}
    virtual void on_exit() {}
    virtual std::chrono::seconds auto_save_interval() const { return std::chrono::seconds(30); }
    // Red, green, blue, alpha in 0..1.
    virtual std::array<float, 4> clear_color() const { return {0.f, 0.f, 0.f, 1.f}; }
};

using CreateResult = std::expected<std::unique_ptr<Application>, std::string>;
using Creator = std::function<CreateResult(Context&)>;

// Opens the window, builds the application with `creator` and runs until the window closes.
// The error is a display text: the host's own wording, or "app creation error: " and the
// creator's text.
std::expected<void, std::string> run(const std::string& app_name, const Options& options,
                                     Creator creator);

} // namespace fenwa::host
