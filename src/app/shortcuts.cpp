#include "app/shortcuts.hpp"

#include "app/app.hpp"
#include "app/dispatch.hpp"

#include <SDL_keycode.h>

#include <algorithm>
#include <array>
#include <span>

namespace fenwa::app {

namespace {

constexpr float VOLUME_STEP = 0.05f;
constexpr std::int64_t SEEK_SHORT_SECS = 5;
constexpr std::int64_t SEEK_LONG_SECS = 15;

// The modifiers a shortcut is tested against. On Linux the command key is Ctrl, and the Super
// key stands where a Mac's Command key would, so a Super chord belongs to the desktop.
struct Mods {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;
};

Mods mods_of(const host::KeyEvent& e) {
    return Mods{
        .alt = e.alt, .ctrl = e.ctrl, .shift = e.shift, .mac_cmd = e.super, .command = e.ctrl};
}

enum class Test {
    Ctrl,         // command held, alt clear
    CtrlShift,    // the same, with shift
    CtrlNoShift,  // the same, shift clear
    Any,          // no modifier looked at
    Plain,        // alt, ctrl, command and Super clear
    PlainShift,   // the same, with shift
    PlainNoShift, // the same, shift clear
};

bool passes(Test test, const Mods& m) {
    const bool ctrl = m.command && !m.alt;
    const bool plain = !m.alt && !m.ctrl && !m.command && !m.mac_cmd;
    switch (test) {
    case Test::Ctrl:
        return ctrl;
    case Test::CtrlShift:
        return ctrl && m.shift;
    case Test::CtrlNoShift:
        return ctrl && !m.shift;
    case Test::Any:
        return true;
    case Test::Plain:
        return plain;
    case Test::PlainShift:
        return plain && m.shift;
    case Test::PlainNoShift:
        return plain && !m.shift;
    }
    return false;
}

struct Chord {
    SDL_Keycode key = SDLK_UNKNOWN;
    Test test = Test::Any;
};

bool pressed(const host::KeyboardState& keys, Chord chord) {
    return std::ranges::any_of(keys.events, [&](const host::KeyEvent& e) {
        return e.pressed && e.keycode == chord.key && passes(chord.test, mods_of(e));
    });
}

// What a row does when it matches: an action for the dispatcher, or a change of the UI alone.
using Effect = std::optional<Action> (*)(App&);

template <class A> std::optional<Action> act(App&) {
    return Action{A{}};
}

struct Row {
    // The keys that trigger the row; the second only where a layout types the same sign two ways.
    Chord chord;
    Chord alternative;
    // The row is skipped when this earlier row (its number in the table) matched this frame.
    int unless_row = 0;
    Effect effect = nullptr;
};

float volume_now(const App& app) {
    return settings::volume(app.settings);
}

// Rows 1 to 12: the Ctrl chords, which work also while a text field has the keyboard.
const std::array<Row, 12> CTRL_ROWS = {{
    {{SDLK_f, Test::Ctrl}, {}, 0, act<Action::FocusSearch>},
    {{SDLK_o, Test::CtrlShift}, {}, 0, act<Action::AddFolder>},
    {{SDLK_o, Test::CtrlNoShift}, {}, 2, act<Action::AddFiles>},
    {{SDLK_COMMA, Test::Ctrl}, {}, 0, act<Action::OpenSettings>},
    {{SDLK_n, Test::Ctrl}, {}, 0, act<Action::NewPlaylist>},
    {{SDLK_l, Test::CtrlNoShift},
     {},
     0,
     [](App&) -> std::optional<Action> { return Action{Action::Navigate{View{View::Songs{}}}}; }},
    {{SDLK_l, Test::CtrlShift}, {}, 0, act<Action::ToggleLyrics>},
    {{SDLK_q, Test::Ctrl}, {}, 0, act<Action::Quit>},
    {{SDLK_UP, Test::Ctrl},
     {},
     0,
     [](App& app) -> std::optional<Action> {
         return Action{Action::SetVolume{std::min(volume_now(app) + VOLUME_STEP, 1.0f)}};
     }},
    {{SDLK_DOWN, Test::Ctrl},
     {},
     0,
     [](App& app) -> std::optional<Action> {
         return Action{Action::SetVolume{std::max(volume_now(app) - VOLUME_STEP, 0.0f)}};
     }},
    {{SDLK_LEFT, Test::Ctrl}, {}, 0, act<Action::Previous>},
    {{SDLK_RIGHT, Test::Ctrl}, {}, 0, act<Action::Next>},
}};

// Rows 13 to 25: the single keys, which never act while something else has the keyboard. F5
// takes any modifiers but is a single key all the same: it would otherwise rescan the library
// from inside a text field.
const std::array<Row, 13> SINGLE_KEY_ROWS = {{
    {{SDLK_F5, Test::Any}, {}, 0, act<Action::Rescan>},
    {{SDLK_SPACE, Test::Plain}, {}, 0, act<Action::TogglePlay>},
    {{SDLK_LEFT, Test::PlainShift},
     {},
     0,
     [](App&) -> std::optional<Action> { return Action{Action::SeekBy{-SEEK_LONG_SECS}}; }},
    {{SDLK_LEFT, Test::PlainNoShift},
     {},
     15,
     [](App&) -> std::optional<Action> { return Action{Action::SeekBy{-SEEK_SHORT_SECS}}; }},
    {{SDLK_RIGHT, Test::PlainShift},
     {},
     0,
     [](App&) -> std::optional<Action> { return Action{Action::SeekBy{SEEK_LONG_SECS}}; }},
    {{SDLK_RIGHT, Test::PlainNoShift},
     {},
     17,
     [](App&) -> std::optional<Action> { return Action{Action::SeekBy{SEEK_SHORT_SECS}}; }},
    {{SDLK_m, Test::Plain}, {}, 0, act<Action::ToggleMute>},
    {{SDLK_s, Test::Plain}, {}, 0, act<Action::ToggleShuffle>},
    {{SDLK_r, Test::Plain}, {}, 0, act<Action::CycleRepeat>},
    {{SDLK_q, Test::Plain}, {}, 0, act<Action::ToggleQueuePanel>},
    {{SDLK_f, Test::Plain}, {}, 0, act<Action::ToggleFullPlayer>},
    {{SDLK_l, Test::Plain},
     {},
     0,
     [](App& app) -> std::optional<Action> {
         if (app.now_playing)
             return Action{Action::ToggleFavourite{app.now_playing->id}};
         if (app.ui.selected_track)
             return Action{Action::ToggleFavourite{*app.ui.selected_track}};
         return std::nullopt;
     }},
    {{SDLK_QUESTION, Test::Plain},
     {SDLK_SLASH, Test::PlainShift},
     0,
     [](App& app) -> std::optional<Action> {
         app.ui.shortcuts_open = true;
         return std::nullopt;
     }},
}};

constexpr int FIRST_SINGLE_KEY_ROW = 13;

// Runs the rows in order; `first` is the table number of rows[0]. `matched` records by table
// number which rows matched, so that a row can give way to an earlier one.
void run_rows(App& app, const host::KeyboardState& keys, std::span<const Row> rows, int first,
              std::array<bool, 26>& matched, ActionList& out) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const int number = first + static_cast<int>(i);
        if (row.unless_row != 0 && matched[static_cast<std::size_t>(row.unless_row)])
            continue;
        const bool hit = pressed(keys, row.chord) ||
                         (row.alternative.key != SDLK_UNKNOWN && pressed(keys, row.alternative));
        if (!hit)
            continue;
        matched[static_cast<std::size_t>(number)] = true;
        if (auto action = row.effect(app))
            out.push_back(std::move(*action));
    }
}

bool editing_playlist_name(const UiState& ui) {
    return ui.playlist_name_dialog.name.has_value();
}

// Escape, the first of its three meanings that applies.
void handle_escape(App& app, ActionList& out) {
    UiState& ui = app.ui;
    if (ui.full_player_open) {
        ui.full_player_open = false;
    } else if (editing_playlist_name(ui)) {
        ui.playlist_name_dialog.name.reset();
    } else if (!ui.search_text.empty()) {
        ui.search_text.clear();
        out.push_back(Action{Action::Navigate{View{View::Songs{}}}});
    }
}

} // namespace

ActionList shortcut_actions(App& app, const host::KeyboardState& keys) {
    ActionList out;
    UiState& ui = app.ui;
    if (keys.events.empty())
        return out;
    // These overlays take the keyboard for themselves.
    if (ui.shortcuts_open || ui.confirm_dialog || ui.inspector_track || ui.metadata_editor)
        return out;

    const bool own_text_field = ui.search_focused || editing_playlist_name(ui);
    const bool busy =
        own_text_field || ui.palette_open || keys.text_field_focused || keys.widget_focused;

    if (pressed(keys, {SDLK_k, Test::Ctrl})) {
        ui.palette_open = true;
        ui.palette_query.clear();
        ui.palette_selection = 0;
        return out;
    }
    if (ui.palette_open)
        return out;
    if (pressed(keys, {SDLK_ESCAPE, Test::Any})) {
        // Escape in a text field of some other page is that field's own key; in the search box
        // or a playlist name it is one of ours.
        if (!keys.text_field_focused || own_text_field)
            handle_escape(app, out);
        return out;
    }

    std::array<bool, 26> matched{};
    run_rows(app, keys, CTRL_ROWS, 1, matched, out);
    if (busy)
        return out;
    run_rows(app, keys, SINGLE_KEY_ROWS, FIRST_SINGLE_KEY_ROW, matched, out);
    return out;
}

void handle_shortcuts(App& app, host::Context& ctx) {
    for (Action& action : shortcut_actions(app, ctx.keyboard()))
        apply_action(app, ctx, std::move(action));
}

} // namespace fenwa::app
