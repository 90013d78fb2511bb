/*
 * Checks the plain state types behind the palette dialogs and toasts. The metadata editor fills
 * each field from one or many tracks and marks a field mixed when the tracks disagree. The tests
 * also check the fields that a confirm dialog and a new toast take from their arguments and the
 * clock.
 */
#include "ui/state/confirm_dialog.hpp"
#include "ui/state/metadata_editor.hpp"
#include "ui/state/toast.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui {
namespace {

using palette::EditField;
using palette::MetadataEditor;

db::Track song(std::string title, std::string genre = "", std::optional<std::uint32_t> year = {}) {
    db::Track t;
    // The static counter gives each track a distinct id across the whole test program. Every track
    // shares one path, which supplies the subtitle when the title is blank.
    static db::TrackId next = 1;
    t.id = next++;
    t.path = "/music/Some File.flac";
    t.title = std::move(title);
    t.genre = std::move(genre);
    t.year = year;
    return t;
}

TEST(MetadataEditorTest, TextFieldsAgreeOnlyByteForByte) {
    std::vector<db::Track> same{song("a", "Rock"), song("b", "Rock"), song("c", "Rock")};
    auto f = EditField::text_from_tracks(same, palette::track_genre_of);
    EXPECT_EQ(f.text, "Rock");
    EXPECT_EQ(f.initial, "Rock");
    EXPECT_FALSE(f.mixed);
    EXPECT_FALSE(f.apply);

    // Any difference in case or spaces marks the field mixed and empties both text and initial.
    for (const char* other : {"rock", "Rock ", " Rock"}) {
        std::vector<db::Track> mixed{song("a", "Rock"), song("b", "Rock"), song("c", other)};
        auto m = EditField::text_from_tracks(mixed, palette::track_genre_of);
        EXPECT_TRUE(m.mixed) << other;
        EXPECT_EQ(m.text, "");
        EXPECT_EQ(m.initial, "");
    }
}

TEST(MetadataEditorTest, NumberFieldsCompareDecimalText) {
    struct Case {
        std::vector<std::optional<std::uint32_t>> years;
        std::string text;
        bool mixed;
    };
    // A missing year next to 1999 is mixed. All missing, or no tracks at all, gives empty and
    // unmixed, and 0 is shown as "0", not as empty.
    const Case cases[] = {
        {{std::nullopt, std::nullopt, 1999u}, "", true},
        {{std::nullopt, std::nullopt}, "", false},
        {{0u}, "0", false},
        {{1999u, 1999u}, "1999", false},
        {{}, "", false},
    };
    for (const auto& c : cases) {
        std::vector<db::Track> tracks;
        for (auto y : c.years)
            tracks.push_back(song("t", "", y));
        auto f = EditField::number_from_tracks(tracks, palette::track_year_of);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.initial, c.text);
        EXPECT_EQ(f.mixed, c.mixed);
    }
}

TEST(MetadataEditorTest, SongEditorSubtitleAndFields) {
    auto blank = song("   ");
    auto e = MetadataEditor::for_song(blank);
    EXPECT_EQ(e.heading, "Edit song details");
    // The title is only spaces, so the subtitle falls back to the file name without its folder or
    // extension.
    EXPECT_EQ(e.subtitle, "Some File");
    EXPECT_FALSE(e.multi);
    EXPECT_TRUE(e.first_frame);
    EXPECT_FALSE(e.error.has_value());

    auto spaced = song("  Title  ");
    spaced.lyrics.reset();
    auto s = MetadataEditor::for_song(spaced);
    // The subtitle trims the spaces, while the field keeps the title exactly as stored.
    EXPECT_EQ(s.subtitle, "Title");
    EXPECT_EQ(s.title.text, "  Title  ");
    EXPECT_EQ(s.title.initial, "  Title  ");
    EXPECT_EQ(s.lyrics.text, "");
    EXPECT_EQ(s.track_ids, std::vector<db::TrackId>{spaced.id});
    // Each editor gets its own id salt.
    EXPECT_NE(s.id_salt, e.id_salt);
}

TEST(MetadataEditorTest, EmptyTrackListGivesEmptyUnmixedFields) {
    auto e = MetadataEditor::for_tracks({}, true, "Edit album details", "Unknown album");
    EXPECT_TRUE(e.track_ids.empty());
    EXPECT_TRUE(e.multi);
    for (const EditField* f : {&e.title, &e.artist, &e.album, &e.album_artist, &e.genre, &e.year,
                               &e.track_number, &e.disc_number, &e.lyrics}) {
        EXPECT_EQ(f->text, "");
        EXPECT_FALSE(f->mixed);
    }
}

TEST(ConfirmDialogTest, TakesTheActionAndTheTime) {
    util::TestClock clock;
    auto d = palette::ConfirmDialog::create("Remove this folder?", "Body", "Remove folder",
                                            Action{Action::RemoveFolder{7}}, clock);
    EXPECT_EQ(d.title, "Remove this folder?");
    EXPECT_EQ(d.body, "Body");
    EXPECT_EQ(d.confirm_label, "Remove folder");
    EXPECT_EQ(d.action, (Action{Action::RemoveFolder{7}}));
    // The dialog records the clock's current time as when it opened.
    EXPECT_EQ(d.opened, clock.now());
    auto w = palette::ConfirmDialog::with_body("Remove missing songs?", "3 songs", "Remove",
                                               Action{Action::RemoveMissing{}}, clock);
    EXPECT_EQ(w.body, "3 songs");
}

TEST(ToastTest, NewToastIsInfoWithoutUndo) {
    util::TestClock clock;
    auto t = Toast::from_str("Queue cleared", clock);
    EXPECT_EQ(t.message, "Queue cleared");
    EXPECT_EQ(t.kind, ToastKind::Info);
    EXPECT_EQ(t.created, clock.now());
    EXPECT_FALSE(t.undo);
    // Four seconds plain and nine with an Undo. These match the lifetimes in the opacity test.
    EXPECT_EQ(toast_lifetime(t), std::chrono::seconds(4));
    t.undo = std::make_unique<Action>(Action{Action::Next{}});
    EXPECT_EQ(toast_lifetime(t), std::chrono::seconds(9));
}

} // namespace
} // namespace fenwa::ui
