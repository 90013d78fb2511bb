#pragma once

// Runs toolkit frames without a window or a renderer: ImGui with a display size and a baked font
// atlas, a hand-driven clock, and mouse and keyboard input scripted between frames. Each frame
// draws a body into the root panel, with every shape recorded.

#include "ui/toolkit/context.hpp"
#include "ui/toolkit/ui.hpp"
#include "util/clock.hpp"

#include <functional>
#include <memory>

struct ImGuiContext;

namespace fenwa::ui::toolkit {

class Harness {
public:
    using Body = std::function<void(Ui&)>;

    explicit Harness(Vec2 display = {1280.0f, 800.0f});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Context& ctx() { return *ctx_; }
    util::TestClock& clock() { return clock_; }
    AccessRegistry& access() { return ctx_->access(); }
    // The shapes painted during the last frame.
    const Recorder& shapes() const { return recorder_; }
    // Repaints the host was asked for since the harness started.
    int repaint_requests() const;

    // Runs one frame of `dt` seconds.
    void frame(const Body& body, double dt = 1.0 / 60.0);
    void frames(int n, const Body& body, double dt = 1.0 / 60.0);
    // A frame without the harness's own drawing, as the window host runs one: `outside` before
    // ImGui's frame begins, `inside` within it.
    void raw_frame(const std::function<void()>& outside, const std::function<void()>& inside,
                   double dt = 1.0 / 60.0);

    // Input for the next frame.
    void move_to(Vec2 p);
    void move_away();
    void press(PointerButton b = PointerButton::Primary);
    void release(PointerButton b = PointerButton::Primary);
    void key_down(Key key);
    void key_up(Key key);
    void set_modifiers(Modifiers mods);
    void assist(AssistiveRequest request) { ctx_->access().push_request(request); }

    // A press frame and a release frame at `p`.
    void click(Vec2 p, const Body& body, PointerButton b = PointerButton::Primary);
    // A key press frame and a release frame.
    void tap(Key key, const Body& body, Modifiers mods = {});

private:
    class Host;
    util::TestClock clock_;
    std::unique_ptr<Host> host_;
    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<Context> ctx_;
    Recorder recorder_;
};

} // namespace fenwa::ui::toolkit
