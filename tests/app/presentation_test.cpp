/*
 * Tests how playback is shown outside the window: pure helpers for the tray tooltip, file URLs,
 * shown texts and the cover file, then fixture tests that run frames through the playback rig and
 * read the journal of calls received by the media controls, taskbar and tray fakes. Each fixture
 * test clears the journal right before the step it checks, so each expectation holds only the
 * calls that step caused. Extra frames with nothing changed check that an unchanged state is not
 * sent again.
 */
#include "playback_fixture.hpp"

#include "app/presentation.hpp"
#include "artwork/artwork.hpp"
#include "paths/paths.hpp"

namespace fenwa::main {
// Declared here so the cover test can compare the default cover file with these bytes.
std::span<const unsigned char> icon_png();
}

namespace fenwa::test {
namespace {

// Builds `piece` repeated `times` times; zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The limit is 120 UTF-16 units. A longer text keeps at most 117 units plus "...", so 121 plain
// letters become 117 letters and the dots, which makes 120 units again.
TEST(TrayTooltip, LongTextsAreCutToWholeCharactersWithinTheLimit) {
    const std::string note = "\U0001F3B5"; // two UTF-16 units
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {repeat("a", 120), repeat("a", 120)},
        {repeat("a", 121), repeat("a", 117) + "..."},
        {repeat("a", 130), repeat("a", 117) + "..."},
        // The 117th unit would split the note: the cut ends before it.
        {repeat("a", 116) + note + repeat("b", 10), repeat("a", 116) + "..."},
        // The note ends exactly at unit 117: it stays.
        {repeat("a", 115) + note + repeat("b", 10), repeat("a", 115) + note + "..."},
        // Sixty notes are 120 units: whole. Sixty-one are 122: 58 notes fit in 117 units.
        {repeat(note, 60), repeat(note, 60)},
        {repeat(note, 61), repeat(note, 58) + "..."},
        // Characters of the basic plane count one unit however many bytes they take.
        {repeat("\u00E9", 120), repeat("\u00E9", 120)},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Names the failing input in the report, since all cases share one expectation.
        SCOPED_TRACE(c.in);
        EXPECT_EQ(app::fit_tray_tooltip(c.in), c.out);
    }
}

// Escaping works on UTF-8 bytes, so é becomes two escapes, %C3%A9. The space, '#' and '%' are
// escaped too, and a relative path gives no URL at all.
TEST(FileUrl, AbsolutePathsOnlyWithUnsafeBytesEscaped) {
    EXPECT_EQ(app::file_url("/data/art/0a.jpg"), "file:///data/art/0a.jpg");
    EXPECT_EQ(app::file_url("/home/Ana Lu/\u00E9#1%.png"),
              "file:///home/Ana%20Lu/%C3%A9%231%25.png");
    EXPECT_EQ(app::file_url("art/0a.jpg"), std::nullopt);
}

// A blank field is whitespace only. A blank title falls back to the path's file name without its
// extension, a blank artist or album falls back to a fixed label, and set values are trimmed at
// both ends.
TEST(ShownTexts, BlankTitleShowsTheFileStemAndBlankNamesAreUnknown) {
    db::Track t;
    t.path = "/music/03 Intro.flac";
    t.title = "  \t";
    t.artist = " ";
    t.album = "";
    EXPECT_EQ(app::shown_title(t), "03 Intro");
    EXPECT_EQ(app::shown_artist(t), "Unknown artist");
    EXPECT_EQ(app::shown_album(t), "Unknown album");
    t.title = " Song ";
    t.artist = " Band";
    t.album = "Record ";
    EXPECT_EQ(app::shown_title(t), "Song");
    EXPECT_EQ(app::shown_artist(t), "Band");
    EXPECT_EQ(app::shown_album(t), "Record");
}

// Creates the media controls and the tray before each test, then clears the journal so those
// creation calls never show up in a test's expectations.
class PresentationTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        rig.media->create(7);
        rig.tray->create();
        rig.journal->clear();
    }
    // A song of `length_ms` as the library says, playing a five-second file.
    db::TrackId long_song(const std::string& title, std::uint64_t length_ms = 5000,
                          const std::string& artist = "Artist") {
        // Shared across calls and raised by 10 each time, so each song gets a tone of its own
        // frequency: 910 Hz for the first, then 920.
        static int hz = 900;
        // The library length can differ from the five-second file, which lets the tests check
        // which of the two is shown.
        return rig.add_track(tone_file(5.0, hz += 10), title, artist, "Album", length_ms);
    }
    std::vector<std::string> media() { return rig.journal->with_prefix("media."); }
    std::vector<std::string> taskbar() { return rig.journal->with_prefix("taskbar."); }
    std::vector<std::string> tray() { return rig.journal->with_prefix("tray."); }
};

TEST_F(PresentationTest, MediaControlsGetTheSongOnceAndThePositionEachWholeSecond) {
    auto id = long_song("Song");
    rig.frame({Action{Action::PlayFromIndex{{id}, 0}}});
    rig.frame();
    // Playing state is 2. Later steps show paused as 1 and stopped as 0.
    EXPECT_EQ(media(), (std::vector<std::string>{"media.metadata Song", "media.playback 2"}));
    ASSERT_TRUE(rig.media->metadata);
    EXPECT_EQ(rig.media->metadata->artist, "Artist");
    EXPECT_EQ(rig.media->metadata->album, "Album");
    // The duration comes from the library's 5000 ms.
    EXPECT_EQ(rig.media->metadata->duration, 5s);

    rig.journal->clear();
    // 2500 ms of play crosses two whole seconds, which gives two position updates.
    play_for(2500ms);
    // Positions 1 s and 2 s, nothing between.
    EXPECT_EQ(media(), (std::vector<std::string>{"media.playback 2", "media.playback 2"}));
    ASSERT_TRUE(rig.media->playback && rig.media->playback->position);
    EXPECT_GE(*rig.media->playback->position, 2s);

    rig.journal->clear();
    rig.frame({Action{Action::TogglePlay{}}});
    // Five seconds of paused frames still produce only the single pause update, since the position
    // does not move while paused.
    for (int i = 0; i < 5; ++i) {
        rig.advance(1s);
        rig.frame();
    }
    // Pausing sends one paused update with its position, and no metadata.
    EXPECT_EQ(media(), (std::vector<std::string>{"media.playback 1"}));
    EXPECT_GE(*rig.media->playback->position, 2s);

    rig.journal->clear();
    // With the engine stopped and no song, the controls fall back to the program name with empty
    // details, no duration and no position.
    app().engine->stop();
    app().now_playing.reset();
    rig.frame();
    EXPECT_EQ(media(),
              (std::vector<std::string>{"media.metadata Fenwa Music", "media.playback 0"}));
    EXPECT_EQ(rig.media->metadata->artist, "");
    EXPECT_EQ(rig.media->metadata->album, "");
    EXPECT_EQ(rig.media->metadata->duration, std::nullopt);
    EXPECT_FALSE(rig.media->playback->position.has_value());
}

TEST_F(PresentationTest, WithoutControlsNothingIsSentAndTheStateIsStillKept) {
    // Marks the controls as not created, so nothing may be sent to them.
    rig.media->created = false;
    auto id = long_song("Song");
    rig.frame({Action{Action::PlayFromIndex{{id}, 0}}});
    rig.frame();
    EXPECT_TRUE(media().empty());
    ASSERT_TRUE(app().media_shown.has_value());
    EXPECT_TRUE(app().media_shown->loaded);
    EXPECT_EQ(app().media_shown->track_id, id);
}

TEST_F(PresentationTest, CoverIsTheStoredArtworkElseTheDefaultWrittenOnce) {
    const fs::path fallback = paths::artwork_dir() / "smtc-default-cover.png";
    auto icon = main::icon_png();
    const std::string icon_bytes(reinterpret_cast<const char*>(icon.data()), icon.size());

    db::Track t;
    // No file exists yet for this hash, so the default cover must be used.
    t.artwork_hash = "0123456789abcdef0123456789abcdef";
    // The stored cover isn't there yet: the default is written and used.
    EXPECT_EQ(app::media_cover_url(t), app::file_url(fallback));
    EXPECT_EQ(read_file(fallback), icon_bytes);

    const fs::path stored = artwork::full_path(*t.artwork_hash);
    write_file(stored, "jpeg");
    EXPECT_EQ(app::media_cover_url(t), app::file_url(stored));

    // A file the user replaced stays as it is; a deleted one comes back.
    write_file(fallback, "mine");
    EXPECT_EQ(app::media_cover_url(std::nullopt), app::file_url(fallback));
    EXPECT_EQ(read_file(fallback), "mine");
    fs::remove(fallback);
    EXPECT_EQ(app::media_cover_url(std::nullopt), app::file_url(fallback));
    EXPECT_EQ(read_file(fallback), icon_bytes);
}

TEST_F(PresentationTest, TaskbarShowsWholeSecondsWhilePlayingAndNothingWhilePaused) {
    // 1.9 s by the library: one whole second, and the position never shows more.
    auto id = long_song("Song", 1900);
    rig.frame({Action{Action::PlayFromIndex{{id}, 0}}});
    play_for(1500ms);
    EXPECT_EQ(taskbar(),
              (std::vector<std::string>{"taskbar.progress 1 0/1", "taskbar.progress 1 1/1"}));

    rig.journal->clear();
    rig.frame({Action{Action::TogglePlay{}}});
    rig.frame();
    // Pausing clears the progress to state 0 with 0/0.
    EXPECT_EQ(taskbar(), (std::vector<std::string>{"taskbar.progress 0 0/0"}));
}

TEST_F(PresentationTest, ARunningScanWinsOverPlaybackOnTheTaskbar) {
    auto id = long_song("Song");
    rig.frame({Action{Action::PlayFromIndex{{id}, 0}}});
    rig.journal->clear();
    struct Case {
        std::size_t found, done;
        std::string shown;
    };
    const Case cases[] = {
        {0, 0, "taskbar.progress 2 0/0"},
        {40, 10, "taskbar.progress 1 10/40"},
        {40, 55, "taskbar.progress 1 40/40"},
    };
    app().scan_status = "Scanning";
    for (const auto& c : cases) {
        app().scan_found = c.found;
        app().scan_done = c.done;
        app::update_taskbar_progress(app());
        // The second call with the same values publishes nothing, so three cases leave exactly
        // three lines.
        app::update_taskbar_progress(app());
        EXPECT_EQ(taskbar().back(), c.shown);
    }
    EXPECT_EQ(taskbar().size(), 3u);
}

TEST_F(PresentationTest, TrayFollowsTheSongAndThePlayStateOnly) {
    auto id = long_song("Song");
    rig.frame({Action{Action::PlayFromIndex{{id}, 0}}});
    play_for(1500ms);
    EXPECT_EQ(tray(), (std::vector<std::string>{"tray.tooltip Playing: Song - Artist",
                                                "tray.status loaded playing"}));

    rig.journal->clear();
    rig.frame({Action{Action::TogglePlay{}}});
    rig.frame();
    EXPECT_EQ(tray(), (std::vector<std::string>{"tray.tooltip Paused: Song - Artist",
                                                "tray.status loaded"}));

    // Another song while paused: a new tooltip, the same badge.
    rig.journal->clear();
    // A blank title and an empty artist, so the tooltip falls back to the file stem and the
    // unknown-artist label.
    auto other = long_song("  ", 5000, "");
    app().now_playing = db::track_by_id(app().db, other).value();
    rig.frame();
    auto stem = paths::file_stem_string(app().now_playing->path);
    // The song changed but the play state did not, so only the tooltip is sent.
    EXPECT_EQ(tray(),
              (std::vector<std::string>{"tray.tooltip Paused: " + stem + " - Unknown artist"}));

    rig.journal->clear();
    app().engine->stop();
    app().now_playing.reset();
    rig.frame();
    // The second frame sends nothing new, so the stopped state appears once.
    rig.frame();
    EXPECT_EQ(tray(), (std::vector<std::string>{"tray.tooltip Fenwa Music", "tray.status empty"}));
}

TEST_F(PresentationTest, ALongTrayTooltipIsCut) {
    auto id = long_song(repeat("t", 140));
    rig.frame({Action{Action::PlayFromIndex{{id}, 0}}});
    rig.frame();
    auto lines = tray();
    ASSERT_FALSE(lines.empty());
    // "Playing: " takes 9 of the 117 units, which leaves 108 letters of the title before the dots.
    EXPECT_EQ(lines.front(), "tray.tooltip Playing: " + repeat("t", 117 - 9) + "...");
}

TEST_F(PresentationTest, ChangedSongDetailsArePublishedAgain) {
    auto id = long_song("Song");
    rig.frame({Action{Action::PlayFromIndex{{id}, 0}}});
    rig.journal->clear();
    // Forgetting what was last shown makes the next frame publish the same song again.
    app().media_shown.reset();
    app().tray.shown.reset();
    rig.frame();
    EXPECT_EQ(media().front(), "media.metadata Song");
    EXPECT_EQ(tray().front(), "tray.tooltip Playing: Song - Artist");
}

} // namespace
} // namespace fenwa::test
