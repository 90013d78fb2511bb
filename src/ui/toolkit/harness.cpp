/*
 * A Harness with no window behind it: a Host stub counts repaint requests and frames, an ImGui
 * context is built over one font atlas shared by the whole process, and input is written straight
 * into ImGuiIO between frames. frame advances the test clock, starts an ImGui frame, runs the body
 * inside a RootPanel that records the shapes, and ends with ImGui::Render. The input setters write
 * to whichever ImGui context is current, which is this harness's after its constructor or its last
 * frame. click and tap wrap a press frame and a release frame.
 */
#include "ui/toolkit/harness.hpp"

#include <SDL_scancode.h>
#include <imgui.h>

#include <cfloat>

namespace fenwa::ui::toolkit {

// Both repaint requests add one to the count, and the delay is ignored; with no window, sdl_window
// is null and read_pixels returns nothing at a size of 0 by 0.
class Harness::Host final : public host::Context {
public:
    explicit Host(const util::Clock& clock) : clock_(clock) {}
    void request_repaint() override { ++repaints; }
    void request_repaint_after(std::chrono::milliseconds) override { ++repaints; }
    void close() override {}
    SDL_Window* sdl_window() const override { return nullptr; }
    std::uint64_t native_window_id() const override { return 0; }
    const util::Clock& clock() const override { return clock_; }
    std::uint64_t frame_number() const override { return frames; }
    std::vector<std::uint8_t> read_pixels(int& width, int& height) const override {
        width = height = 0;
        return {};
    }

    // Refers to the Harness's clock_, which is declared before host_ and so is already built when
    // the Host binds to it.
    const util::Clock& clock_;
    int repaints = 0;
    // Incremented by the Harness after each ImGui::Render, and reported by frame_number.
    std::uint64_t frames = 0;
};

namespace {

// One atlas for every harness of the process: baking the fonts is the slow part of starting one.
struct SharedFonts {
    ImFontAtlas atlas;
    Fonts fonts{atlas, FontFiles::system_inter()};
};

SharedFonts& shared_fonts() {
    // Created once on first use and never destroyed, so the atlas stays valid for every ImGui
    // context built over it, whatever the order of static destruction.
    static SharedFonts* shared = new SharedFonts();
    return *shared;
}

} // namespace

Harness::Harness(Vec2 display) : host_(std::make_unique<Host>(clock_)) {
    SharedFonts& shared = shared_fonts();
    // The new context uses the shared atlas instead of owning its own, so no harness bakes the
    // fonts again.
    imgui_ = ImGui::CreateContext(&shared.atlas);
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = {display.x, display.y};
    // -FLT_MAX on both axes means no mouse to ImGui; move_away writes the same value.
    io.MousePos = {-FLT_MAX, -FLT_MAX};
    // As the OpenGL 3 renderer: large draw lists are split by vertex offset.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // The same key map the SDL backend installs, so ImGui's own widgets read the same keys.
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    // Created last, once the ImGui context is current and configured.
    ctx_ = std::make_unique<Context>(*host_, shared.fonts);
}

Harness::~Harness() {
    // The Context is torn down first, while the ImGui context it was built on still exists.
    ctx_.reset();
    ImGui::DestroyContext(imgui_);
}

int Harness::repaint_requests() const {
    return host_->repaints;
}

void Harness::frame(const Body& body, double dt) {
    ImGui::SetCurrentContext(imgui_);
    // Runs before ImGui::NewFrame, the place the fonts header calls outside a frame.
    ctx_->prepare_frame();
    clock_.advance(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(dt)));
    ImGuiIO& io = ImGui::GetIO();
    // A zero or negative dt becomes 1e-4, keeping ImGui's DeltaTime positive.
    io.DeltaTime = static_cast<float>(dt > 0.0 ? dt : 1e-4);
    ImGui::NewFrame();
    ctx_->begin_frame();
    // Cleared so that shapes() holds only what this frame paints.
    recorder_.clear();
    {
        RootPanel root(*ctx_, "harness", &recorder_);
        body(root.ui());
    }
    ctx_->end_frame();
    ImGui::Render();
    ++host_->frames;
}

void Harness::raw_frame(const std::function<void()>& outside, const std::function<void()>& inside,
                        double dt) {
    ImGui::SetCurrentContext(imgui_);
    outside();
    clock_.advance(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(dt)));
    ImGui::GetIO().DeltaTime = static_cast<float>(dt > 0.0 ? dt : 1e-4);
    ImGui::NewFrame();
    inside();
    ImGui::Render();
    ++host_->frames;
}

void Harness::frames(int n, const Body& body, double dt) {
    // n of zero or less runs no frame.
    for (int i = 0; i < n; ++i)
        frame(body, dt);
}

void Harness::move_to(Vec2 p) {
    ImGui::GetIO().MousePos = {p.x, p.y};
}
void Harness::move_away() {
    ImGui::GetIO().MousePos = {-FLT_MAX, -FLT_MAX};
}
void Harness::press(PointerButton b) {
    // The PointerButton value is the index: Primary 0, Secondary 1, Middle 2, matching ImGui's
    // left, right and middle order in MouseDown.
    ImGui::GetIO().MouseDown[static_cast<int>(b)] = true;
}
void Harness::release(PointerButton b) {
    ImGui::GetIO().MouseDown[static_cast<int>(b)] = false;
}
void Harness::key_down(Key key) {
    // Keys that scancode_of does not map give SDL_SCANCODE_UNKNOWN, index 0.
    ImGui::GetIO().KeysDown[scancode_of(key)] = true;
}
void Harness::key_up(Key key) {
    ImGui::GetIO().KeysDown[scancode_of(key)] = false;
}

void Harness::set_modifiers(Modifiers m) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = m.ctrl;
    io.KeyShift = m.shift;
    io.KeyAlt = m.alt;
    io.KeySuper = m.command;
}

void Harness::click(Vec2 p, const Body& body, PointerButton b) {
    // The pointer stays at `p` after the click; only the button is released.
    move_to(p);
    press(b);
    frame(body);
    release(b);
    frame(body);
}

void Harness::tap(Key key, const Body& body, Modifiers mods) {
    set_modifiers(mods);
    key_down(key);
    frame(body);
    key_up(key);
    frame(body);
    // Modifiers are reset to none afterwards, even ones that were set before the tap.
    set_modifiers({});
}

} // namespace fenwa::ui::toolkit
