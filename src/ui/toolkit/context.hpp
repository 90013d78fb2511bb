#pragma once

// The toolkit context: one per window, living as long as the application. It reads ImGui's
// input at the start of each frame, decides which control the pointer is over (a control drawn
// later lies on top, as in the previous frame's order), runs keyboard focus, and holds the
// fonts, the animations, the per-id memory and the accessibility registry.

#include "host/host.hpp"
#include "ui/toolkit/access.hpp"
#include "ui/toolkit/anim.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/input.hpp"
#include "ui/toolkit/memory.hpp"
#include "ui/toolkit/response.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct ImGuiWindow;

namespace fenwa::ui::toolkit {

// A region of the window that input may reach: the ImGui window a Ui draws into.
using Layer = ImGuiWindow*;

class Context {
public:
    // Needs a current ImGui context. Bakes the fonts into its atlas at once.
    Context(host::Context& host, FontFiles fonts = FontFiles::system_inter());
    // Uses fonts baked into an atlas shared with other ImGui contexts (the one `shared` was
    // made for, given to ImGui::CreateContext).
    Context(host::Context& host, Fonts& shared);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Outside a frame (before ImGui's NewFrame): bakes the font sizes asked for during the last
    // frame and uploads the atlas again when a renderer is running.
    void prepare_frame();
    // Inside an ImGui frame, before any control.
    void begin_frame();
    // After the last control, before ImGui renders.
    void end_frame();

    host::Context& host() const { return host_; }
    Fonts& fonts() { return *fonts_; }
    AnimationStore& animations() { return anims_; }
    Memory& memory() { return memory_; }
    AccessRegistry& access() { return access_; }
    Input& input() { return input_; }
    const Input& input() const { return input_; }
    std::uint64_t frame() const { return frame_; }
    // Seconds since the toolkit started, from the host's clock.
    double time() const { return input_.time; }

    void request_repaint();
    void request_repaint_after(std::chrono::milliseconds delay);

    // The toolkit's boolean animation: linear 0..1, keeps frames coming while it moves.
    float animate_bool(Id id, bool on, float seconds);
    // The toolkit's value animation: linear from the value shown to `target`.
    float animate_value(Id id, float target, float seconds);

    // One control's interaction for this frame.
    Response interact(Rect rect, Rect clip, Id id, Sense sense, bool enabled, Layer layer,
                      Id access_parent);

    Id focused() const { return focus_; }
    void request_focus(Id id);
    void surrender_focus(Id id);
    // While `id` has focus, the arrow keys stay with it for the next frame instead of moving
    // focus (a slider's keys).
    void lock_focus_arrows(Id id) { arrow_lock_building_ = id; }

    // Shows a tooltip for `id` once the pointer has rested for 0.45 s.
    void show_tooltip(Id id, std::string_view text);
    void set_cursor(CursorIcon icon) { cursor_ = icon; }
    CursorIcon cursor() const { return cursor_; }

    // The tooltips shown during the last frame; for tests.
    const std::vector<std::string>& tooltips_shown() const { return tooltips_done_; }
    // How many repaints were asked for during the last frame; for tests.
    int repaints_requested() const { return repaints_done_; }

    // Seconds the pointer must rest before a tooltip shows.
    static constexpr double TOOLTIP_DELAY = 0.45;
    // Farthest the pointer may travel between press and release for a click.
    static constexpr float CLICK_DISTANCE = 6.0f;
    static constexpr double DOUBLE_CLICK_TIME = 0.3;

private:
    struct Widget {
        Id id;
        Rect rect; // clipped
        Sense sense;
        Layer layer;
        bool enabled = true;
    };

    bool layer_hovered(Layer layer) const;
    void read_input();
    void resolve_hover();
    void resolve_press();
    void move_focus();
    const Widget* prev_widget(Id id) const;

    host::Context& host_;
    std::unique_ptr<Fonts> own_fonts_;
    Fonts* fonts_;
    AnimationStore anims_;
    Memory memory_;
    AccessRegistry access_;
    Input input_;
    util::Instant start_;
    std::uint64_t frame_ = 0;

    std::vector<Widget> widgets_;
    std::vector<Widget> prev_widgets_;
    std::unordered_map<Id, std::size_t> prev_index_;
    Id top_hit_;
    std::ptrdiff_t top_hit_index_ = -1;

    Id press_[2];
    bool press_claimed_now_[2] = {};
    Vec2 press_pos_;
    bool drag_active_ = false;
    bool drag_started_now_ = false;
    Id last_click_;
    double last_click_time_ = -1.0;
    Vec2 last_click_pos_;

    Id focus_;
    Id focus_prev_frame_;
    bool focus_seen_ = false;
    Id arrow_lock_;
    Id arrow_lock_building_;

    std::optional<Vec2> last_pointer_;
    double pointer_still_since_ = 0.0;
    CursorIcon cursor_ = CursorIcon::Default;
    std::vector<std::string> tooltips_;
    std::vector<std::string> tooltips_done_;
    int repaints_ = 0;
    int repaints_done_ = 0;
};

} // namespace fenwa::ui::toolkit
