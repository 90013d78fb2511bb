/*
 * Runs the application in an SDL window with an OpenGL 3.2 core context and Dear ImGui, drawing a
 * frame only when its repaint schedule is due. `run` sets up SDL, the signal forwarder, a wake
 * event type, ImGui with a settings handler that keeps window geometry in the state file, the
 * window, the GL context and the renderer backends. Each of these is torn down by a guard in
 * reverse order. It then builds the application against a `HostContext`. The loop batches events
 * so that each click or key gets a frame of its own, and it ends by saving geometry, settings and
 * the application's state.
 */
#include "host/host.hpp"

#include "host/signals.hpp"
#include "util/log.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fenwa::host {

namespace {

constexpr const char* TARGET = "fenwa_music::host";

// Zero until `run` registers the event type; `wake_from_any_thread` does nothing before that.
std::atomic<Uint32> g_wake_event{0};

// Window geometry kept in the toolkit's state file beside ImGui's own entries.
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool maximized = false;
    // Set only by a positive "Size=" line or at the end of `run`; until then nothing is written.
    bool valid = false;
};
// Shared by the settings callbacks and `run`, which resets it at each start.
Geometry g_geometry;

// Returning null for any entry other than "[FenwaWindow][Main]" makes ImGui skip that entry's
// lines.
void* geometry_open(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
    return std::strcmp(name, "Main") == 0 ? &g_geometry : nullptr;
}

// A "Size=" with a zero or negative side is ignored, so a position alone never makes the geometry
// usable.
void geometry_read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
    auto* g = static_cast<Geometry*>(entry);
    int a, b, m;
    if (std::sscanf(line, "Pos=%d,%d", &a, &b) == 2) {
        g->x = a;
        g->y = b;
    } else if (std::sscanf(line, "Size=%d,%d", &a, &b) == 2 && a > 0 && b > 0) {
        g->w = a;
        g->h = b;
        g->valid = true;
    } else if (std::sscanf(line, "Maximized=%d", &m) == 1) {
        g->maximized = m != 0;
    }
}

void geometry_write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    if (!g_geometry.valid)
        return;
    // Written in the same "[type][Main]" form that `geometry_open` accepts on the next load.
    out->appendf("[%s][Main]\n", handler->TypeName);
    out->appendf("Pos=%d,%d\nSize=%d,%d\nMaximized=%d\n\n", g_geometry.x, g_geometry.y,
                 g_geometry.w, g_geometry.h, g_geometry.maximized ? 1 : 0);
}

// The application's view of the host. The loop feeds it keys and dropped files, and reads back the
// close request and repaint schedule after each frame.
class HostContext final : public Context {
public:
    HostContext(SDL_Window* window, const util::Clock& clock)
        : window_(window), clock_(clock), repaint_(clock) {}

    void request_repaint() override { repaint_.request_now(); }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        repaint_.request_after(delay);
    }
    void close() override { close_requested_ = true; }
    SDL_Window* sdl_window() const override { return window_; }
    // Gives a window id only under X11; any other video subsystem gives 0.
    std::uint64_t native_window_id() const override {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
            return static_cast<std::uint64_t>(info.info.x11.window);
        return 0;
    }
    const util::Clock& clock() const override { return clock_; }
    std::uint64_t frame_number() const override { return frames_; }
    // Reads the back buffer at the drawable size and flips it to top-down rows. With a height of
    // 5, rows 0↔4 and 1↔3 are swapped, and row 2 stays in place.
    std::vector<std::uint8_t> read_pixels(int& width, int& height) const override {
        SDL_GL_GetDrawableSize(window_, &width, &height);
        // Widened to size_t before multiplying so large drawables don't overflow int.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // OpenGL rows run bottom-up.
        std::size_t row = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(pixels.begin() + y * row, pixels.begin() + (y + 1) * row,
                             pixels.begin() + (height - 1 - y) * row);
        return pixels;
    }

    const KeyboardState& keyboard() const override { return keyboard_; }

    void record_key(const SDL_KeyboardEvent& e) {
        // Keys sent to any other window are not recorded.
        if (e.windowID != SDL_GetWindowID(window_))
            return;
        const Uint16 mod = e.keysym.mod;
        keyboard_.events.push_back(KeyEvent{
            .keycode = e.keysym.sym,
            .pressed = e.type == SDL_KEYDOWN,
            .repeat = e.repeat != 0,
            .ctrl = (mod & KMOD_CTRL) != 0,
            .shift = (mod & KMOD_SHIFT) != 0,
            .alt = (mod & KMOD_ALT) != 0,
            .super = (mod & KMOD_GUI) != 0,
        });
    }
    // Who has the keyboard is settled while a frame draws, so the frame just drawn decides for
    // the keys that arrive before the next. ImGui's own flags would report it one frame late.
    void note_keyboard_owner(const ImGuiContext& g) {
        keyboard_.text_field_focused = g.WantTextInputNextFrame > 0;
        // A focused text field always counts as a focused widget.
        keyboard_.widget_focused = keyboard_.text_field_focused || g.IO.WantCaptureKeyboard;
    }
    // Called right after rendering, so the next frame sees only the keys that arrive between the
    // two.
    void clear_keys() { keyboard_.events.clear(); }

    std::vector<std::filesystem::path> take_dropped_files() override {
        // Leaves the list empty, so a second call in the same frame gets nothing.
        return std::exchange(dropped_, {});
    }
    void add_dropped_file(std::filesystem::path path) { dropped_.push_back(std::move(path)); }
    // Drops are for the frame that follows them only.
    void clear_dropped_files() { dropped_.clear(); }

    RepaintScheduler& repaint() { return repaint_; }
    bool close_requested() const { return close_requested_; }
    void count_frame() { ++frames_; }

private:
    SDL_Window* window_;
    const util::Clock& clock_;
    RepaintScheduler repaint_;
    // Checked only after a frame is drawn; that frame is then not swapped to the screen.
    bool close_requested_ = false;
    std::uint64_t frames_ = 0;
    KeyboardState keyboard_;
    std::vector<std::filesystem::path> dropped_;
};

// Events that must be seen by ImGui in a frame of their own: 1.86 loses a press and release
// that arrive together.
bool ends_batch(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return true;
    default:
        return false;
    }
}

// Events that make a repaint due at once and ask for one more frame after it.
bool is_input(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_WINDOWEVENT:
    case SDL_DROPFILE:
        return true;
    default:
        return false;
    }
}

struct SdlSession {
    bool ok = false;
    // Only the subsystems started here are shut down, and only if starting them succeeded.
    SdlSession() { ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0; }
    ~SdlSession() {
        if (ok)
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
};

} // namespace

// Hosts that don't override this share one empty state.
const KeyboardState& Context::keyboard() const {
    static const KeyboardState none;
    return none;
}

// The pushed event carries only its registered type. The loop treats it as a request to draw now.
void wake_from_any_thread() {
    Uint32 type = g_wake_event.load();
    if (type == 0)
        return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

std::expected<void, std::string> run(const std::string& app_name, const Options& options,
                                     Creator creator) {
    (void)app_name;
    // SDL takes the window class (X11) and the app id (Wayland), by which desktops match the
    // window to its launcher, from these variables when its video starts; one set by the user
    // still wins.
    if (!options.window.app_id.empty()) {
        ::setenv("SDL_VIDEO_X11_WMCLASS", options.window.app_id.c_str(), 0);
        ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.window.app_id.c_str(), 0);
    }
    // Before SDL starts, which then leaves these signals to us.
    quit_on_termination_signals();
    // Declared first so that SDL stops after every other guard has run.
    SdlSession sdl;
    if (!sdl.ok)
        return std::unexpected(std::string("couldn't start the window system: ") + SDL_GetError());
    // Registered once per process; a later `run` reuses the same type.
    if (g_wake_event.load() == 0)
        g_wake_event.store(SDL_RegisterEvents(1));

    IMGUI_CHECKVERSION();
    // Must outlive `io.IniFilename`, which points into it. It is declared before the ImGui guard,
    // so it is destroyed after it.
    std::string ini_path;
    ImGuiContext* imgui = ImGui::CreateContext();
    struct ImGuiGuard {
        ImGuiContext* ctx;
        ~ImGuiGuard() {
            // The state file is saved by the loop's normal end only; a start that failed
            // leaves the one from the last run as it was.
            ImGui::GetIO().IniFilename = nullptr;
            ImGui::DestroyContext(ctx);
        }
    } imgui_guard{imgui};
    ImGuiIO& io = ImGui::GetIO();
    if (options.state_file) {
        std::error_code ec;
        // Errors are ignored here; the path is still used as given.
        std::filesystem::create_directories(options.state_file->parent_path(), ec);
        ini_path = options.state_file->string();
        io.IniFilename = ini_path.c_str();
    } else {
        io.IniFilename = nullptr;
    }
    // Clears geometry left by an earlier run in the same process.
    g_geometry = {};
    if (options.persist_window) {
        ImGuiSettingsHandler handler;
        handler.TypeName = "FenwaWindow";
        handler.TypeHash = ImHashStr("FenwaWindow");
        handler.ReadOpenFn = geometry_open;
        handler.ReadLineFn = geometry_read_line;
        handler.WriteAllFn = geometry_write_all;
        // Registered before the load below so the "[FenwaWindow]" lines reach
        // `geometry_read_line`.
        ImGui::GetCurrentContext()->SettingsHandlers.push_back(handler);
    }
    // Loaded now rather than at the first frame, because the window below is sized from the
    // geometry.
    if (io.IniFilename)
        ImGui::LoadIniSettingsFromDisk(io.IniFilename);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    // A 3.2 core context, matching the "#version 150" shaders given to the renderer below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, options.window.title.c_str());

    const WindowOptions& wo = options.window;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!wo.decorations)
        flags |= SDL_WINDOW_BORDERLESS;
    if (wo.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (!wo.taskbar)
        flags |= SDL_WINDOW_SKIP_TASKBAR;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = wo.width, h = wo.height;
    if (options.persist_window && g_geometry.valid) {
        x = g_geometry.x;
        y = g_geometry.y;
        // The stored size never goes below the minimum. For example, a stored 600×400 with a
        // minimum of 860×560 opens at 860×560.
        w = std::max(g_geometry.w, wo.min_width);
        h = std::max(g_geometry.h, wo.min_height);
        if (g_geometry.maximized)
            flags |= SDL_WINDOW_MAXIMIZED;
    }
    SDL_Window* window = SDL_CreateWindow(wo.title.c_str(), x, y, w, h, flags);
    if (!window)
        return std::unexpected(std::string("couldn't open the window: ") + SDL_GetError());
    struct WindowGuard {
        SDL_Window* w;
        ~WindowGuard() { SDL_DestroyWindow(w); }
    } window_guard{window};
    SDL_SetWindowMinimumSize(window, wo.min_width, wo.min_height);
    if (wo.icon && wo.icon->width > 0 && wo.icon->height > 0) {
        // The surface only wraps the icon's pixels with a pitch of width×4, so the rows must be
        // tightly packed. It is freed right after use.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(wo.icon->rgba.data()), wo.icon->width, wo.icon->height, 32,
            wo.icon->width * 4, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }

    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl)
        return std::unexpected(std::string("couldn't create the OpenGL context: ") +
                               SDL_GetError());
    struct GlGuard {
        SDL_GLContext gl;
        ~GlGuard() { SDL_GL_DeleteContext(gl); }
    } gl_guard{gl};
    SDL_GL_MakeCurrent(window, gl);
    // Swap interval 1 ties each swap to the display's refresh.
    SDL_GL_SetSwapInterval(1);

    if (!ImGui_ImplSDL2_InitForOpenGL(window, gl) || !ImGui_ImplOpenGL3_Init("#version 150"))
        return std::unexpected(std::string("couldn't set up the renderer"));
    struct BackendGuard {
        ~BackendGuard() {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
    } backend_guard;

    // Outlives `app`, which is destroyed explicitly before this returns on the normal path.
    HostContext ctx(window, util::system_clock());
    auto created = creator(ctx);
    if (!created)
        return std::unexpected("app creation error: " + created.error());
    std::unique_ptr<Application> app = std::move(*created);

    auto last_save = ctx.clock().now();
    // Makes the first frame due at once.
    ctx.repaint().request_now();
    bool running = true;
    bool input_seen = false;
    while (running) {
        SDL_Event event;
        // Sleeps until an event arrives or the repaint deadline passes; with no deadline it waits
        // for events only.
        bool got = SDL_WaitEventTimeout(&event, ctx.repaint().wait_timeout_ms()) != 0;
        // Drains the queue but stops after a click or key. If a press and release are queued
        // together, the press is drawn first and the release is taken on the next pass.
        while (got) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
                ctx.record_key(event.key);
            // A drop may come without a file name, and then it is skipped.
            if (event.type == SDL_DROPFILE && event.drop.file) {
                // The text is ours to free.
                ctx.add_dropped_file(event.drop.file);
                SDL_free(event.drop.file);
            }
            // SDL_QUIT also arrives from the signal forwarder, so signals end the loop the same
            // way.
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                 event.window.windowID == SDL_GetWindowID(window)))
                running = false;
            if (event.type == g_wake_event.load() || is_input(event))
                ctx.repaint().request_now();
            if (is_input(event))
                input_seen = true;
            if (ends_batch(event))
                break;
            got = SDL_PollEvent(&event) != 0;
        }
        // Leaves without drawing; the code after the loop still saves.
        if (!running)
            break;
        // A timeout or events that requested nothing leave the frame undrawn.
        if (!ctx.repaint().due())
            continue;
        // Cleared before the frame, so requests made while drawing schedule the next one.
        ctx.repaint().clear();

        app->frame_logic(ctx);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        app->frame_ui(ctx);
        ImGui::Render();
        ctx.clear_keys();
        // Noted after `Render`, when this frame has settled focus, for the keys that arrive before
        // the next frame.
        ctx.note_keyboard_owner(*ImGui::GetCurrentContext());
        int dw, dh;
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        glViewport(0, 0, dw, dh);
        auto c = app->clear_color();
        glClearColor(c[0], c[1], c[2], c[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        ctx.count_frame();
        // Files not taken during this frame are dropped.
        ctx.clear_dropped_files();
        if (ctx.close_requested())
            running = false;
        else
            SDL_GL_SwapWindow(window);

        // ImGui settles hover and layout on the frame after an input.
        if (input_seen) {
            input_seen = false;
            ctx.repaint().request_now();
        }
        // Keeps redrawing at least every 500 ms while ImGui wants text input.
        if (ImGui::GetIO().WantTextInput)
            ctx.repaint().request_after(std::chrono::milliseconds(500));

        auto now = ctx.clock().now();
        // Checked only after a drawn frame, so an idle window saves when it next draws.
        if (now - last_save >= app->auto_save_interval()) {
            last_save = now;
            app->on_save();
        }
    }

    if (options.persist_window) {
        Uint32 wf = SDL_GetWindowFlags(window);
        g_geometry.maximized = (wf & SDL_WINDOW_MAXIMIZED) != 0;
        // Position and size are read only when the window isn't maximised, so the stored values
        // stay the unmaximised ones.
        if (!g_geometry.maximized) {
            SDL_GetWindowPosition(window, &g_geometry.x, &g_geometry.y);
            SDL_GetWindowSize(window, &g_geometry.w, &g_geometry.h);
        }
        g_geometry.valid = true;
    }
    // Saved after the geometry update so `geometry_write_all` writes the final values.
    if (io.IniFilename)
        ImGui::SaveIniSettingsToDisk(io.IniFilename);
    // Cleared so the ImGui guard's teardown doesn't save a second time.
    io.IniFilename = nullptr;
    app->on_save();
    app->on_exit();
    // Destroyed while the GL context and the ImGui context are still alive.
    app.reset();
    FENWA_DEBUG(TARGET, "window loop ended");
    return {};
}

} // namespace fenwa::host
