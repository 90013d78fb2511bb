/*
 * Drives the real host loop through host::run on SDL's offscreen video driver, checking windows,
 * frames, keys, dropped files and repaint timing. Each run test gives run a creator callback that
 * builds an Application. The host then calls frame_logic and frame_ui on every frame, and the test
 * steers it through a phase counter in its on_frame closure until it calls ctx.close().
 * Applications made with new go to run inside a unique_ptr, and the test keeps only a raw pointer
 * for setting callbacks. One test starts a private Xvfb server to read the window's class hint,
 * and the last checks RepaintScheduler alone against a test clock.
 */
#include "host/host.hpp"

#include "support/gl_drivers.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

namespace fenwa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the host on the offscreen video driver, which needs no X server.
class HostTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any test opens a window.
    static void SetUpTestSuite() { test::keep_gl_drivers_loaded(); }

    // Declared before data_, so the driver variable is set before the data directory is prepared
    // and is restored only after it is gone, since members are destroyed in reverse order.
    test::ScopedEnv driver_{"SDL_VIDEODRIVER", "offscreen"};
    test::DataDir data_;
};

// Application whose per-frame behaviour comes from the on_frame callback; it records the clock at
// the start of each frame_logic call and counts on_save and on_exit calls.
class ScriptedApp final : public host::Application {
public:
    std::function<void(host::Context&)> on_frame;
    std::vector<util::Instant> frames;
    int saves = 0;
    int exits = 0;

    // The time is recorded before on_frame runs, so a frame that closes the window is still
    // counted; on_frame may be left empty.
    void frame_logic(host::Context& ctx) override {
        frames.push_back(ctx.clock().now());
        if (on_frame)
            on_frame(ctx);
    }
    void frame_ui(host::Context&) override {}
    void on_save() override { ++saves; }
    void on_exit() override { ++exits; }
    // The channels 0.2, 0.4 and 0.6 become the bytes 51, 102 and 153 (0.2 × 255 = 51), which the
    // capture test looks for.
    std::array<float, 4> clear_color() const override { return {0.2f, 0.4f, 0.6f, 1.0f}; }
};

// Builds options for a window of w×h with a minimum of min_w×min_h, with window persistence turned
// off.
host::Options options(int w, int h, int min_w, int min_h) {
    host::Options o;
    o.window.width = w;
    o.window.height = h;
    o.window.min_width = min_w;
    o.window.min_height = min_h;
    o.persist_window = false;
    return o;
}

TEST_F(HostTest, OpensABorderlessResizableWindowOfTheAskedSizeAndCapturesAFrame) {
    struct Size {
        int w, h, min_w, min_h;
    };
    // In the second size the minimum equals the requested size.
    for (Size size : {Size{1280, 800, 860, 560}, Size{420, 136, 420, 136}}) {
        ScriptedApp* app_ptr = nullptr;
        int width = 0, height = 0, min_w = 0, min_h = 0;
        Uint32 flags = 0;
        std::vector<std::uint8_t> pixels;
        int pw = 0, ph = 0;
        auto result = host::run("Fenwa Music", options(size.w, size.h, size.min_w, size.min_h),
                                [&](host::Context&) -> host::CreateResult {
                                    auto app = std::make_unique<ScriptedApp>();
                                    app_ptr = app.get();
                                    // Every frame reads the window's size, minimum size and flags.
                                    // Frames before frame 1 ask for a repaint so that the loop
                                    // reaches frame 1, which captures the pixels and closes.
                                    app->on_frame = [&](host::Context& ctx) {
                                        SDL_Window* w = ctx.sdl_window();
                                        SDL_GetWindowSize(w, &width, &height);
                                        SDL_GetWindowMinimumSize(w, &min_w, &min_h);
                                        flags = SDL_GetWindowFlags(w);
                                        if (ctx.frame_number() == 1) {
                                            // read_pixels sets pw and ph to the capture's width
                                            // and height; the checks below expect four bytes per
                                            // pixel.
                                            pixels = ctx.read_pixels(pw, ph);
                                            ctx.close();
                                        } else {
                                            ctx.request_repaint();
                                        }
                                    };
                                    return app;
                                });
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(width, size.w);
        EXPECT_EQ(height, size.h);
        EXPECT_EQ(min_w, size.min_w);
        EXPECT_EQ(min_h, size.min_h);
        EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
        EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
        // The captured frame is the drawn one: cleared with the application's colour.
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(pw) * ph * 4);
        ASSERT_GT(pw, 0);
        // Byte offset of the centre pixel at four bytes per pixel; for 1280×800 it is (400 × 1280
        // + 640) × 4 = 2,050,560.
        std::size_t mid = (static_cast<std::size_t>(ph / 2) * pw + pw / 2) * 4;
        // The tolerance of 2 allows for rounding when the float colour becomes bytes.
        EXPECT_NEAR(pixels[mid + 0], 51, 2);
        EXPECT_NEAR(pixels[mid + 1], 102, 2);
        EXPECT_NEAR(pixels[mid + 2], 153, 2);
        (void)app_ptr;
    }
}

TEST_F(HostTest, CreatorFailureEndsTheRunWithItsText) {
    auto result = host::run("Fenwa Music", options(640, 480, 320, 240),
                            [](host::Context&) -> host::CreateResult {
                                // The host is expected to put "app creation error: " in front of
                                // this text.
                                return std::unexpected(std::string("database error: boom"));
                            });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "app creation error: database error: boom");
}

TEST_F(HostTest, CreatorFailureLeavesAnExistingStateFileAlone) {
    // A state file from an earlier run is loaded before the application is built; a failed
    // start must neither rewrite it nor touch the host's freed copy of its name.
    const std::string saved = "[Window][Debug##Default]\nPos=60,60\nSize=400,400\n\n";
    // Both settings of persist_window are run, covering a host that does and one that does not
    // persist window state.
    for (bool persist : {false, true}) {
        // The file sits in a nested folder created before it is written.
        fs::path file = data_ / "state folder with a long name" / "ui-state.ini";
        fs::create_directories(file.parent_path());
        test::write_file(file, saved);
        auto o = options(640, 480, 320, 240);
        o.state_file = file;
        o.persist_window = persist;
        auto result = host::run("Fenwa Music", o, [](host::Context&) -> host::CreateResult {
            return std::unexpected(std::string("database error: boom"));
        });
        ASSERT_FALSE(result.has_value());
        // The file must come back byte for byte; persist is printed to tell the two rounds apart.
        EXPECT_EQ(test::read_file(file), saved) << persist;
    }
}

TEST_F(HostTest, DrawsOnlyWhenAskedAndWakesOnceAfterTheDelay) {
    // Ownership passes to the host through the unique_ptr the creator returns; raw is used only
    // inside callbacks that the host runs.
    auto* raw = new ScriptedApp;
    util::Instant asked{};
    util::Instant woken{};
    std::thread waker;
    // 0 passes start-up, 1 checks the delayed frame and starts the waker, 2 checks the wake, and 3
    // means closed.
    int phase = 0;
    raw->on_frame = [&](host::Context& ctx) {
        auto now = ctx.clock().now();
        switch (phase) {
        case 0:
            // Let the start-up frames pass, then ask for one frame 120 ms from now.
            if (ctx.frame_number() < 3) {
                ctx.request_repaint();
                return;
            }
            asked = now;
            ctx.request_repaint_after(120ms);
            phase = 1;
            return;
        case 1:
            // The delayed frame must not arrive before the 120 ms asked for.
            EXPECT_GE(now - asked, 120ms);
            // Nothing asked now: the loop must sleep until another thread wakes it.
            waker = std::thread([&] {
                std::this_thread::sleep_for(300ms);
                // The timestamp is taken before the wake, so a frame that ran only because of the
                // wake cannot be earlier than woken.
                woken = std::chrono::steady_clock::now();
                host::wake_from_any_thread();
            });
            phase = 2;
            return;
        case 2:
            // This holds only if no frame ran between phase 1 and the wake, since such a frame
            // would come before woken.
            EXPECT_GE(now, woken);
            ctx.close();
            phase = 3;
            return;
        default:
            ADD_FAILURE() << "a frame after closing";
        }
    };
    auto result = host::run("Fenwa Music", options(640, 480, 320, 240),
                            [&](host::Context&) -> host::CreateResult {
                                return std::unique_ptr<host::Application>(raw);
                            });
    // The waker captures locals by reference, so it is joined before they go out of scope;
    // joinable covers a run that ended before phase 1 started it.
    if (waker.joinable())
        waker.join();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(phase, 3);
}

// Keys reach the per-frame logic as the host saw them, once each, with who had the keyboard
// when the previous frame ended.
class KeyboardApp final : public host::Application {
public:
    std::function<void(host::Context&)> on_frame;
    bool draw_text_field = false;
    std::string text;

    // on_frame is called without a check, so it must be set before run starts.
    void frame_logic(host::Context& ctx) override { on_frame(ctx); }
    // When enabled, draws one window at the origin holding a text field, and gives the field
    // keyboard focus whenever no widget is active.
    void frame_ui(host::Context&) override {
        if (!draw_text_field)
            return;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("keys");
        if (!ImGui::IsAnyItemActive())
            ImGui::SetKeyboardFocusHere();
        char buffer[32] = {};
        ImGui::InputText("##field", buffer, sizeof buffer);
        ImGui::End();
    }
};

// Queues a made-up key event for window as if SDL had read it. The state follows the type, and the
// scancode is looked up from the keycode so that both fields agree.
void push_key(SDL_Window* window, Uint32 type, SDL_Keycode key, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

TEST_F(HostTest, KeysReachTheNextFrameOnceWithWhoHadTheKeyboard) {
    auto* raw = new KeyboardApp;
    int phase = 0;
    // Counts frames across all phases; past 60 the test fails and closes instead of looping
    // forever, because every frame asks for another.
    int waited = 0;
    std::vector<host::KeyEvent> seen;
    raw->on_frame = [&](host::Context& ctx) {
        const auto& keys = ctx.keyboard();
        // A repaint on every frame keeps the loop running so that pushed events and focus changes
        // are picked up.
        ctx.request_repaint();
        if (++waited > 60) {
            ADD_FAILURE() << "stuck in phase " << phase;
            ctx.close();
            return;
        }
        switch (phase) {
        case 0:
            // Frames 0 and 1 pass first; the keyboard must be quiet before anything is pushed.
            if (ctx.frame_number() < 2)
                return;
            EXPECT_TRUE(keys.events.empty());
            push_key(ctx.sdl_window(), SDL_KEYDOWN, SDLK_SPACE, KMOD_LCTRL | KMOD_LSHIFT);
            push_key(ctx.sdl_window(), SDL_KEYUP, SDLK_SPACE, KMOD_LCTRL | KMOD_LSHIFT);
            phase = 1;
            return;
        case 1:
            // Events are gathered across frames, because the press and the release may arrive
            // together or in separate frames.
            seen.insert(seen.end(), keys.events.begin(), keys.events.end());
            if (seen.size() < 2)
                return;
            // Exactly two shows that neither event was handed out twice.
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].keycode, SDLK_SPACE);
            EXPECT_TRUE(seen[0].pressed);
            EXPECT_TRUE(seen[0].ctrl);
            EXPECT_TRUE(seen[0].shift);
            EXPECT_FALSE(seen[0].alt);
            EXPECT_FALSE(seen[1].pressed);
            // No text field has been drawn yet.
            EXPECT_FALSE(keys.text_field_focused);
            raw->draw_text_field = true;
            phase = 2;
            return;
        case 2:
            // Events of an earlier frame are not handed out again.
            EXPECT_TRUE(keys.events.empty());
            // Focus is reported as it stood when the previous frame ended, so it appears at least
            // a frame after the field is first drawn.
            if (!keys.text_field_focused)
                return;
            // A focused text field also counts as a focused widget.
            EXPECT_TRUE(keys.widget_focused);
            raw->draw_text_field = false;
            phase = 3;
            return;
        case 3:
            // Waits until the host reports that the field lost focus once it stopped being drawn.
            if (keys.text_field_focused)
                return;
            ctx.close();
            phase = 4;
            return;
        default:
            ADD_FAILURE() << "a frame after closing";
        }
    };
    auto result = host::run("Fenwa Music", options(640, 480, 320, 240),
                            [&](host::Context&) -> host::CreateResult {
                                return std::unique_ptr<host::Application>(raw);
                            });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(phase, 4);
}

TEST_F(HostTest, FilesDroppedOnTheWindowReachTheNextFrameOnly) {
    auto* raw = new ScriptedApp;
    std::vector<std::vector<fs::path>> seen;
    int phase = 0;
    raw->on_frame = [&](host::Context& ctx) {
        // take_dropped_files hands out what has gathered; only non-empty batches are kept, so seen
        // has one entry per frame that got files.
        auto dropped = ctx.take_dropped_files();
        if (!dropped.empty())
            seen.push_back(std::move(dropped));
        if (phase == 0 && ctx.frame_number() >= 2) {
            // From frame 2 both drops are queued within one frame; the first name holds a space.
            for (const char* file : {"/music/a b.flac", "/music/c.mp3"}) {
                SDL_Event event{};
                event.type = SDL_DROPFILE;
                // Copied with SDL_strdup, the allocator SDL uses for a drop event's file name.
                event.drop.file = SDL_strdup(file);
                SDL_PushEvent(&event);
            }
            phase = 1;
        } else if (phase >= 1 && ++phase > 4) {
            ctx.close();
            return;
        }
        ctx.request_repaint();
    };
    auto result = host::run("Fenwa Music", options(640, 480, 320, 240),
                            [&](host::Context&) -> host::CreateResult {
                                return std::unique_ptr<host::Application>(raw);
                            });
    ASSERT_TRUE(result.has_value()) << result.error();
    // Both files come in one batch, in the order pushed, and never again.
    EXPECT_EQ(seen, (std::vector<std::vector<fs::path>>{{"/music/a b.flac", "/music/c.mp3"}}));
}

// A private X server for the tests that look at what the window tells the window manager.
class XServer {
public:
    // Starts Xvfb with -displayfd, which writes its display number into a pipe. display_ stays
    // empty if the pipe, the fork or the exec fails, or if nothing is written.
    XServer() {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            return;
        pid_ = ::fork();
        // The child keeps only the write end and passes its descriptor number on the command line;
        // 127 is its exit code when the exec fails.
        if (pid_ == 0) {
            ::close(pipe_fds[0]);
            std::string fd = std::to_string(pipe_fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                     "1600x1200x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        // Reads at most 31 bytes, stopping at the first line feed, at end of file or on a read
        // error.
        char buffer[32] = {};
        std::size_t got = 0;
        while (got < sizeof(buffer) - 1) {
            ssize_t n = ::read(pipe_fds[0], buffer + got, sizeof(buffer) - 1 - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
            if (std::memchr(buffer, '\n', got))
                break;
        }
        ::close(pipe_fds[0]);
        std::string number(buffer, got);
        // Strips trailing line feeds and spaces, so "5\n" becomes the display ":5".
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (!number.empty())
            display_ = ":" + number;
    }
    ~XServer() {
        // Stops and reaps the server only when a child was started; a failed pipe or fork leaves
        // pid_ at -1.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(HostOnX11, WindowCarriesTheApplicationIdAsItsClass) {
    test::keep_gl_drivers_loaded();
    XServer server;
    // An empty display means Xvfb did not come up, and the test stops here.
    ASSERT_FALSE(server.display().empty());
    test::ScopedEnv display("DISPLAY", server.display());
    test::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    // Both class variables are removed for the run, so the class can come only from app_id.
    test::ScopedEnv wm_class("SDL_VIDEO_X11_WMCLASS", std::nullopt);
    test::ScopedEnv wayland_class("SDL_VIDEO_WAYLAND_WMCLASS", std::nullopt);
    std::string name, klass;
    auto o = options(640, 480, 320, 240);
    o.window.app_id = "fenwa.music";
    auto result = host::run("Fenwa Music", o, [&](host::Context& ctx) -> host::CreateResult {
        auto app = std::make_unique<ScriptedApp>();
        // The native id is read once at creation and copied into the frame callback.
        auto id = ctx.native_window_id();
        app->on_frame = [&name, &klass, id](host::Context& frame_ctx) {
            // With no name, XOpenDisplay uses DISPLAY, which points at the private server.
            Display* x = XOpenDisplay(nullptr);
            XClassHint hint{};
            if (x && XGetClassHint(x, static_cast<Window>(id), &hint)) {
                name = hint.res_name ? hint.res_name : "";
                klass = hint.res_class ? hint.res_class : "";
                // XGetClassHint allocates both strings, and each is released with XFree.
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            if (x)
                XCloseDisplay(x);
            frame_ctx.close();
        };
        return app;
    });
    ASSERT_TRUE(result.has_value()) << result.error();
    // app_id must appear both as the instance name and as the class.
    EXPECT_EQ(name, "fenwa.music");
    EXPECT_EQ(klass, "fenwa.music");
}

TEST(RepaintScheduler, KeepsTheEarliestRequest) {
    util::TestClock clock;
    host::RepaintScheduler s(clock);
    // -1 while nothing is requested.
    EXPECT_EQ(s.wait_timeout_ms(), -1);
    EXPECT_FALSE(s.due());
    // Of the three requests, only the earliest (100 ms) is kept, whatever order they arrive in.
    s.request_after(500ms);
    s.request_after(100ms);
    s.request_after(300ms);
    EXPECT_EQ(s.wait_timeout_ms(), 100);
    // After 99.5 ms, 0.5 ms remain and are reported as 1 ms.
    clock.advance(99ms + 500us);
    EXPECT_EQ(s.wait_timeout_ms(), 1); // rounded up, never early
    EXPECT_FALSE(s.due());
    clock.advance(500us);
    // Due once the full 100 ms has passed, and the timeout falls to 0.
    EXPECT_TRUE(s.due());
    EXPECT_EQ(s.wait_timeout_ms(), 0);
    // clear drops the pending request.
    s.clear();
    EXPECT_EQ(s.wait_timeout_ms(), -1);
}

} // namespace
} // namespace fenwa
