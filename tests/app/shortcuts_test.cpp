/*
 * Tests for app::shortcut_actions and app::handle_shortcuts. A host::KeyboardState holding one
 * frame's key events and focus flags goes in, and a list of actions comes out in the shortcut
 * table's order. Some keys change UiState directly instead: the help sheet, the Ctrl+K palette and
 * Escape. keys() turns each chord into a press followed by its release and sets the focus flags.
 * The fixture volume of 0.5 makes the volume rows produce 0.55 and 0.45.
 */
#include "app/shortcuts.hpp"

#include "app/app.hpp"
#include "support/app_rig.hpp"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

namespace fenwa {
namespace {

// A chord as the host reports it: the key and the modifiers held.
struct Chord {
    SDL_Keycode key;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

// These helpers fill fields in declaration order. ctrl sets ctrl, ctrl_shift sets ctrl and shift,
// and shift sets only shift; alt and super stay false.
Chord ctrl(SDL_Keycode k) {
    return {k, true};
}
Chord ctrl_shift(SDL_Keycode k) {
    return {k, true, true};
}
Chord shift(SDL_Keycode k) {
    return {k, false, true};
}
Chord plain(SDL_Keycode k) {
    return {k};
}

// Only the key and the modifiers are set. pressed and repeat keep their defaults, and keys() sets
// pressed to false to make a release.
host::KeyEvent press(Chord c) {
    return host::KeyEvent{
        .keycode = c.key, .ctrl = c.ctrl, .shift = c.shift, .alt = c.alt, .super = c.super};
}

// Joins the action names, each followed by a space, so a failed comparison prints what was
// produced.
std::string names(const ActionList& actions) {
    std::string out;
    for (const auto& a : actions)
        out += std::string(action::name_of(a)) + " ";
    return out;
}

class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.start();
        app().settings.volume = 0.5f;
    }
    app::App& app() { return *rig.app; }

    // All chords fall in one frame. A focused text field implies a focused widget, so
    // widget_focused is set when either flag is true.
    ActionList keys(std::vector<Chord> chords, bool text_field = false, bool widget = false) {
        host::KeyboardState state;
        for (auto c : chords) {
            state.events.push_back(press(c));
            auto release = press(c);
            release.pressed = false;
            state.events.push_back(release);
        }
        state.text_field_focused = text_field;
        state.widget_focused = widget || text_field;
        return app::shortcut_actions(app(), state);
    }

    test::AppRig rig;
};

const Action navigate_songs{Action::Navigate{View{View::Songs{}}}};

// The whole table, one row at a time: the chord, and the one action it gives.
TEST_F(ShortcutsTest, EveryRowGivesItsAction) {
    struct Case {
        int row;
        Chord chord;
        std::optional<Action> action;
    };
    // A selection is set so row 24 has a track: plain L gives ToggleFavourite for 42.
    app().ui.selected_track = 42;
    // Row 0 marks chords that must give nothing: Ctrl+Alt+F, Super+M, Ctrl+M on a single-key row,
    // and plain slash and K. Rows 8, 13 and 19 each appear twice to show that an extra Shift or
    // Ctrl is accepted there.
    const std::vector<Case> cases = {
        {1, ctrl(SDLK_f), Action{Action::FocusSearch{}}},
        {2, ctrl_shift(SDLK_o), Action{Action::AddFolder{}}},
        {3, ctrl(SDLK_o), Action{Action::AddFiles{}}},
        {4, ctrl(SDLK_COMMA), Action{Action::OpenSettings{}}},
        {5, ctrl(SDLK_n), Action{Action::NewPlaylist{}}},
        {6, ctrl(SDLK_l), navigate_songs},
        {7, ctrl_shift(SDLK_l), Action{Action::ToggleLyrics{}}},
        {8, ctrl(SDLK_q), Action{Action::Quit{}}},
        {8, ctrl_shift(SDLK_q), Action{Action::Quit{}}},
        {9, ctrl(SDLK_UP), Action{Action::SetVolume{0.5f + 0.05f}}},
        {10, ctrl(SDLK_DOWN), Action{Action::SetVolume{0.5f - 0.05f}}},
        {11, ctrl(SDLK_LEFT), Action{Action::Previous{}}},
        {12, ctrl(SDLK_RIGHT), Action{Action::Next{}}},
        {13, plain(SDLK_F5), Action{Action::Rescan{}}},
        {13, ctrl(SDLK_F5), Action{Action::Rescan{}}},
        {14, plain(SDLK_SPACE), Action{Action::TogglePlay{}}},
        {15, shift(SDLK_LEFT), Action{Action::SeekBy{-15}}},
        {16, plain(SDLK_LEFT), Action{Action::SeekBy{-5}}},
        {17, shift(SDLK_RIGHT), Action{Action::SeekBy{15}}},
        {18, plain(SDLK_RIGHT), Action{Action::SeekBy{5}}},
        {19, plain(SDLK_m), Action{Action::ToggleMute{}}},
        {19, shift(SDLK_m), Action{Action::ToggleMute{}}},
        {20, plain(SDLK_s), Action{Action::ToggleShuffle{}}},
        {21, plain(SDLK_r), Action{Action::CycleRepeat{}}},
        {22, plain(SDLK_q), Action{Action::ToggleQueuePanel{}}},
        {23, plain(SDLK_f), Action{Action::ToggleFullPlayer{}}},
        {24, plain(SDLK_l), Action{Action::ToggleFavourite{42}}},
        // Not shortcuts: Alt, Super, or Ctrl on a single-key row.
        {0, {SDLK_f, true, false, true}, std::nullopt},
        {0, {SDLK_m, false, false, false, true}, std::nullopt},
        {0, ctrl(SDLK_m), std::nullopt},
        {0, plain(SDLK_SLASH), std::nullopt},
        {0, plain(SDLK_k), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " key " + std::to_string(c.chord.key));
        auto got = keys({c.chord});
        ActionList expected;
        if (c.action)
            expected.push_back(*c.action);
        EXPECT_EQ(got, expected) << names(got);
        // None of these chords opens the help sheet.
        EXPECT_FALSE(app().ui.shortcuts_open);
    }
}

TEST_F(ShortcutsTest, QuestionMarkOrShiftSlashOpensTheSheet) {
    // The question mark keycode, with or without Shift, or Shift with the slash keycode, opens the
    // sheet and produces no action.
    for (Chord c : {plain(SDLK_QUESTION), shift(SDLK_QUESTION), shift(SDLK_SLASH)}) {
        app().ui.shortcuts_open = false;
        EXPECT_TRUE(keys({c}).empty());
        EXPECT_TRUE(app().ui.shortcuts_open);
    }
}

TEST_F(ShortcutsTest, EachRowActsOnceAFrameAndGivesWayWhereTheTableSays) {
    struct Case {
        std::vector<Chord> chords;
        ActionList expected;
    };
    // When two chords in one frame fall on related rows, only the earlier row acts. Shift+Left
    // beats Left, Ctrl+Shift+O beats Ctrl+O, and Ctrl+Up twice gives one step to 0.55, not 0.60.
    // The last case comes out in the order of rows 12, 14 and 19.
    const std::vector<Case> cases = {
        {{shift(SDLK_LEFT)}, {Action{Action::SeekBy{-15}}}},
        {{shift(SDLK_LEFT), plain(SDLK_LEFT)}, {Action{Action::SeekBy{-15}}}},
        {{shift(SDLK_RIGHT), plain(SDLK_RIGHT)}, {Action{Action::SeekBy{15}}}},
        {{ctrl(SDLK_o), ctrl_shift(SDLK_o)}, {Action{Action::AddFolder{}}}},
        {{ctrl(SDLK_UP), ctrl(SDLK_UP)}, {Action{Action::SetVolume{0.5f + 0.05f}}}},
        // Table order, not press order.
        {{plain(SDLK_m), ctrl(SDLK_RIGHT), plain(SDLK_SPACE)},
         {Action{Action::Next{}}, Action{Action::TogglePlay{}}, Action{Action::ToggleMute{}}}},
    };
    for (const auto& c : cases) {
        auto got = keys(c.chords);
        EXPECT_EQ(got, c.expected) << names(got);
    }
}

TEST_F(ShortcutsTest, VolumeStepsStopAtTheEnds) {
    app().settings.volume = 0.98f;
    // 0.98 + 0.05 is clamped to 1.0, and 0.02 - 0.05 is clamped to 0.0.
    EXPECT_EQ(keys({ctrl(SDLK_UP)}), ActionList{Action{Action::SetVolume{1.0f}}});
    app().settings.volume = 0.02f;
    EXPECT_EQ(keys({ctrl(SDLK_DOWN)}), ActionList{Action{Action::SetVolume{0.0f}}});
}

TEST_F(ShortcutsTest, FavouriteTakesThePlayingSongThenTheSelectionElseNothing) {
    // With nothing selected and nothing playing, L produces no action. Afterwards the playing
    // track 9 takes precedence over selection 7.
    EXPECT_TRUE(keys({plain(SDLK_l)}).empty());
    app().ui.selected_track = 7;
    EXPECT_EQ(keys({plain(SDLK_l)}), ActionList{Action{Action::ToggleFavourite{7}}});
    db::Track playing;
    playing.id = 9;
    app().now_playing = playing;
    EXPECT_EQ(keys({plain(SDLK_l)}), ActionList{Action{Action::ToggleFavourite{9}}});
}

TEST_F(ShortcutsTest, OnlyPressesCount) {
    host::KeyboardState state;
    auto release = press(plain(SDLK_SPACE));
    release.pressed = false;
    // A release on its own does nothing.
    state.events.push_back(release);
    EXPECT_TRUE(app::shortcut_actions(app(), state).empty());
    // A held key acts again with each repeat the system sends, one action per frame.
    auto repeat = press(plain(SDLK_SPACE));
    repeat.repeat = true;
    state.events = {repeat};
    EXPECT_EQ(app::shortcut_actions(app(), state), ActionList{Action{Action::TogglePlay{}}});
}

// While someone else has the keyboard, single keys are typing, not shortcuts; Ctrl chords work.
TEST_F(ShortcutsTest, SingleKeysWaitWhileTheKeyboardIsBusy) {
    struct Case {
        std::string why;
        std::function<void(UiState&)> setup;
        bool text_field;
        bool widget;
    };
    // text_field implies widget, so the last case alone is a focused control with no text field.
    // The first two cases also set the UI field tied to that text field.
    const std::vector<Case> cases = {
        {"search box", [](UiState& ui) { ui.search_focused = true; }, true, true},
        {"playlist name", [](UiState& ui) { ui.playlist_name_dialog.name = "Mix"; }, true, true},
        {"another text field", [](UiState&) {}, true, true},
        {"a focused control", [](UiState&) {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // UiState is reset so each case starts with nothing else open.
        app().ui = UiState{};
        c.setup(app().ui);
        // Every single key, including Shift+/ and Shift+Left, counts as typing here, and the help
        // sheet stays closed.
        for (Chord single : {plain(SDLK_SPACE), plain(SDLK_m), plain(SDLK_F5), shift(SDLK_SLASH),
                             shift(SDLK_LEFT), plain(SDLK_l)})
            EXPECT_TRUE(keys({single}, c.text_field, c.widget).empty());
        EXPECT_FALSE(app().ui.shortcuts_open);
        // Ctrl+F still works, and the plain Space pressed after it is still ignored.
        EXPECT_EQ(keys({ctrl(SDLK_f), plain(SDLK_SPACE)}, c.text_field, c.widget),
                  ActionList{Action{Action::FocusSearch{}}});
        EXPECT_EQ(keys({ctrl(SDLK_UP)}, c.text_field, c.widget),
                  ActionList{Action{Action::SetVolume{0.5f + 0.05f}}});
    }
}

TEST_F(ShortcutsTest, OverlaysThatTakeTheKeyboardSilenceEveryShortcut) {
    struct Case {
        std::string why;
        std::function<void(UiState&)> setup;
    };
    const std::vector<Case> cases = {
        {"sheet", [](UiState& ui) { ui.shortcuts_open = true; }},
        {"confirm", [](UiState& ui) { ui.confirm_dialog.emplace(); }},
        {"inspector", [](UiState& ui) { ui.inspector_track = 3; }},
        {"editor", [](UiState& ui) { ui.metadata_editor.emplace(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        app().ui = UiState{};
        // Each overlay swallows everything. F5, Ctrl+Q, Ctrl+K and Escape all produce nothing, the
        // palette stays closed and the full player behind stays open.
        c.setup(app().ui);
        app().ui.full_player_open = true;
        EXPECT_TRUE(keys({plain(SDLK_F5), ctrl(SDLK_q), ctrl(SDLK_k), plain(SDLK_ESCAPE)}).empty());
        EXPECT_FALSE(app().ui.palette_open);
        EXPECT_TRUE(app().ui.full_player_open);
    }
}

TEST_F(ShortcutsTest, CtrlKOpensThePaletteFreshAndTakesTheFrame) {
    app().ui.palette_query = "old";
    app().ui.palette_selection = 4;
    // Ctrl+K resets the query and selection and takes the whole frame, so neither the Space before
    // it nor the Ctrl+Q after it produces an action.
    EXPECT_TRUE(keys({plain(SDLK_SPACE), ctrl(SDLK_k), ctrl(SDLK_q)}).empty());
    EXPECT_TRUE(app().ui.palette_open);
    EXPECT_EQ(app().ui.palette_query, "");
    EXPECT_EQ(app().ui.palette_selection, 0u);

    // Again while it is open: its text empties and its highlight goes back to the top.
    app().ui.palette_query = "abc";
    app().ui.palette_selection = 2;
    EXPECT_TRUE(keys({ctrl(SDLK_k)}).empty());
    EXPECT_EQ(app().ui.palette_query, "");
    EXPECT_EQ(app().ui.palette_selection, 0u);

    // The open palette keeps every other key, Escape too.
    app().ui.full_player_open = true;
    // The open palette keeps Ctrl+F, Escape and F5, and the full player stays open.
    EXPECT_TRUE(keys({ctrl(SDLK_f), plain(SDLK_ESCAPE), plain(SDLK_F5)}).empty());
    EXPECT_TRUE(app().ui.full_player_open);
}

TEST_F(ShortcutsTest, EscapeClosesTheFirstThingThatApplies) {
    app().ui.full_player_open = true;
    app().ui.search_text = "abba";
    // With the full player open, Escape closes only the full player. The search text is kept and
    // the Space after Escape is ignored.
    EXPECT_TRUE(keys({plain(SDLK_ESCAPE), plain(SDLK_SPACE)}).empty());
    EXPECT_FALSE(app().ui.full_player_open);
    EXPECT_EQ(app().ui.search_text, "abba");

    app().ui.playlist_name_dialog = {5, std::string("Draft")};
    // While the playlist name dialog is open, Escape in its text field, even with Shift, clears
    // the draft name.
    EXPECT_TRUE(keys({shift(SDLK_ESCAPE)}, true).empty());
    EXPECT_FALSE(app().ui.playlist_name_dialog.name.has_value());
    EXPECT_EQ(app().ui.search_text, "abba");

    app().ui.search_focused = true;
    // In the focused search box, Escape clears the search text and navigates to Songs.
    EXPECT_EQ(keys({plain(SDLK_ESCAPE)}, true), ActionList{navigate_songs});
    EXPECT_EQ(app().ui.search_text, "");

    // Nothing left to close: Escape still takes the frame.
    EXPECT_TRUE(keys({plain(SDLK_ESCAPE), ctrl(SDLK_q)}).empty());
}

TEST_F(ShortcutsTest, EscapeInAnotherPagesTextFieldIsThatFieldsOwn) {
    app().ui.search_text = "abba";
    app().ui.full_player_open = true;
    // The text field is neither the search box nor the name dialog, so Escape is left to that
    // field.
    EXPECT_TRUE(keys({plain(SDLK_ESCAPE)}, true).empty());
    EXPECT_EQ(app().ui.search_text, "abba");
    EXPECT_TRUE(app().ui.full_player_open);
}

TEST_F(ShortcutsTest, TheFramesShortcutsAreCarriedOutThroughTheDispatcher) {
    // Only presses are queued, given straight to rig.ctx for handle_shortcuts to read.
    rig.ctx.keys.events = {press(ctrl(SDLK_UP)), press(plain(SDLK_m))};
    app().settings.muted = true;
    app::handle_shortcuts(app(), rig.ctx);
    // Setting the volume unmutes; the mute key then mutes again, in table order.
    EXPECT_FLOAT_EQ(app().settings.volume, 0.55f);
    EXPECT_TRUE(app().settings.muted);
    // Shift+/ opens the sheet through the same path.
    rig.ctx.keys.events = {press(shift(SDLK_SLASH))};
    app::handle_shortcuts(app(), rig.ctx);
    EXPECT_TRUE(app().ui.shortcuts_open);
}

} // namespace
} // namespace fenwa
