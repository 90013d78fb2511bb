/*
 * Tests the round trip of settings.json: save_settings writes settings_to_json's text,
 * load_settings parses it back, and default_settings supplies every field the file lacks. A file
 * may be an object keyed by field name or an array of values in declared order, and unknown keys
 * are read past and dropped at the next save. Text that was read but fails to parse as a whole
 * gives the defaults, one WARN and a byte-exact settings.corrupt.json, and the original name is
 * then gone; an earlier copy is kept. Saving writes defaults in place of non-finite floats, and a
 * failed save reports an Io or Settings error without leaving a partial file.
 */
#include "settings/settings.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fenwa::settings {
namespace {

using test::read_file;
using test::write_file;
namespace fs = std::filesystem;

// The fixed part of the WARN for a file that was read but didn't parse.
constexpr const char* DISCARD = "discarding unreadable JSON; falling back to defaults";
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The 38 default values in declared order, as the array form holds them.
constexpr const char* DEFAULT_VALUES =
    R"(0.8, false, false, "Off", true, true, true, true, false, false, false, true, null,)"
    R"( "Title", 220.0, "Songs", 8, true, 0, false, [0, 0, 0, 0, 0], false, false,)"
    R"( [1280, 800], false, "ice", "ice", "comfortable", 0.0, 1.0, true, false, true, true,)"
    R"( [], false, false, "/dl")";

// The fixture points HOME and XDG_CONFIG_HOME into the test's own folder, so the default download
// folder resolves there unless a test writes user-dirs.dirs.
class SettingsFile : public test::SettingsFixture, public ::testing::Test {
protected:
    fs::path file() const { return data / "settings.json"; }
    fs::path copy() const { return data / "settings.corrupt.json"; }

    // Writes the text as the whole file and then loads it, so each case replaces the previous
    // one's file.
    Settings load_text(std::string_view text) {
        write_file(file(), text);
        return load_settings();
    }

    // A record that differs from the defaults in every field.
    static Settings full_record() {
        // Starts from Settings's own initialisers and then sets every field, so a field that
        // writing or reading misses shows up as a mismatch.
        Settings s;
        s.volume = 0.35f;
        s.muted = s.shuffle = true;
        s.repeat = RepeatMode::One;
        s.remember_session = s.restore_playback = s.watch_folders = s.auto_remove_missing = false;
        s.start_minimized = s.minimize_to_tray = s.compact_mode = true;
        s.replaygain = false;
        // The quote, backslash and tab exercise string escaping in the written text.
        s.output_device = "Speakers \"USB\" \\ Line\tOut";
        s.sort = SortColumn::DateAdded;
        s.sidebar_width = 232.5f;
        s.last_view = SavedView::Genres;
        // The largest uint32, to check that the full range is written and read back.
        s.sleep_fade_secs = 4294967295u;
        s.gapless = false;
        s.crossfade_ms = 2500;
        s.eq_enabled = true;
        s.eq_gains_db = {-12.0f, -3.5f, 0.25f, 6.0f, 12.0f};
        s.sort_desc = s.queue_open = true;
        s.restore_size = {1920.0f, 1080.5f};
        s.restore_maximized = true;
        s.theme = "snow";
        // An accent name that isn't known is still stored and saved exactly as written; only
        // accent_name falls back.
        s.accent = "Gold";
        s.density = "compact";
        s.preamp_db = -4.5f;
        s.max_volume = 0.85f;
        s.smart_crossfade = false;
        s.smart_shuffle = true;
        s.follow_current = s.visualiser = false;
        // A second preset with an empty name and empty-braced gains, so empty values are written
        // and read too.
        s.custom_eq_presets = {{"Late night", {3.0f, 1.5f, 0.0f, -2.0f, -6.0f}}, {"", {}}};
        s.agent_enabled = s.agent_allow_destructive = true;
        // Non-ASCII UTF-8 bytes and a backslash in the path exercise escaping and UTF-8 output.
        s.download_folder = "/data/odd\\name/Bj\xc3\xb6rk \xe2\x99\xab/YouTube Downloads";
        return s;
    }
};

TEST_F(SettingsFile, DefaultsRoundTripToTheSameRecordAndBytes) {
    Settings defaults = default_settings();
    // The fixture's home has no music folder entry, so the default download folder lies under the
    // data directory.
    EXPECT_EQ(defaults.download_folder, data / "YouTube Downloads");
    ASSERT_TRUE(save_settings(defaults));
    std::string first = read_file(file());
    EXPECT_EQ(load_settings(), defaults);
    // Saving the loaded record must reproduce the first file byte for byte, so the written format
    // is stable.
    ASSERT_TRUE(save_settings(load_settings()));
    EXPECT_EQ(read_file(file()), first);
    EXPECT_TRUE(capture.lines().empty());
    // Saving made the standing folders; nothing else is left behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"agent", "artwork", "logs", "settings.json"}));
}

// Golden files come from FENWA_TEST_SOURCE_DIR, or from the current directory when it is unset.
TEST_F(SettingsFile, WrittenTextMatchesTheGoldenFiles) {
    Settings defaults = default_settings();
    // Fixed first because the default folder depends on the test's own data directory and would
    // never match a stored file.
    defaults.download_folder = "/home/fenwa/Music/YouTube Downloads";
    // settings_to_json can fail, as the non-UTF-8 folder test shows, so its result is unwrapped
    // with value().
    EXPECT_EQ(settings_to_json(defaults).value(), golden("settings_default.json"));
    EXPECT_EQ(settings_to_json(full_record()).value(), golden("settings_full.json"));

    ASSERT_TRUE(save_settings(full_record()));
    EXPECT_EQ(read_file(file()), golden("settings_full.json"));
    EXPECT_EQ(load_settings(), full_record());
    // The default golden file parses back to the same record.
    EXPECT_EQ(load_text(golden("settings_default.json")), defaults);
}

// An absent file is not a fault: nothing is logged and the data directory stays empty.
TEST_F(SettingsFile, MissingFileGivesDefaultsSilentlyAndCreatesNothing) {
    EXPECT_EQ(load_settings(), default_settings());
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(entries().empty());
}

// Files that read, and the record they give (compared with the defaults plus changes).
TEST_F(SettingsFile, ReadableFiles) {
    // change edits a copy of the defaults into the expected record, so each case states only what
    // its file alters.
    struct Case {
        const char* name;
        std::string text;
        void (*change)(Settings&);
    } cases[] = {
        {"empty object", "{}", [](Settings&) {}},
        {"byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF \n{\"muted\": true}\n",
         [](Settings& s) { s.muted = true; }},
        {"array form", "[0.5, true, true]",
         [](Settings& s) {
             // A three-element array fills the first three declared fields (volume, muted,
             // shuffle), and the rest keep their defaults.
             s.volume = 0.5f;
             s.muted = s.shuffle = true;
         }},
        {"unknown key with nested value",
         R"({"volume": 0.5, "future": {"a": [1, {"b": null}], "a": "dup in ignored value"}})",
         [](Settings& s) { s.volume = 0.5f; }},
        {"integer for a float", R"({"volume": 1})", [](Settings& s) { s.volume = 1.0f; }},
        {"float rounds to nearest f32", R"({"sidebar_width": 0.1})",
         [](Settings& s) { s.sidebar_width = 0.1f; }},
        {"beyond f32 range becomes infinite", R"({"volume": 1e39, "preamp_db": -1e39})",
         [](Settings& s) {
             // Beyond float range reads as infinity instead of failing, while 1e400, which
             // overflows double, fails in the next test.
             s.volume = INF;
             s.preamp_db = -INF;
         }},
        {"below f64 range is zero", R"({"volume": 1e-400})", [](Settings& s) { s.volume = 0.0f; }},
        {"largest u32", R"({"crossfade_ms": 4294967295})",
         [](Settings& s) { s.crossfade_ms = 4294967295u; }},
        {"names stored exactly", R"({"theme": "dark", "accent": "Gold", "density": ""})",
         [](Settings& s) {
             // Names are kept as stored even when unknown or empty; only the readers fall back.
             s.theme = "dark";
             s.accent = "Gold";
             s.density = "";
         }},
        {"every enumeration name",
         R"({"repeat": "All", "sort": "Rating", "last_view": "Duplicates"})",
         [](Settings& s) {
             s.repeat = RepeatMode::All;
             s.sort = SortColumn::Rating;
             s.last_view = SavedView::Duplicates;
         }},
        {"out-of-range gains stay stored", R"({"eq_gains_db": [15, -20, 0, 0, 0]})",
         [](Settings& s) {
             // Stored gains are not clamped on load; eq_gains clamps them when they are read.
             s.eq_gains_db = {15.0f, -20.0f, 0.0f, 0.0f, 0.0f};
         }},
        {"preset gains are fitted",
         R"({"custom_eq_presets": [["x", [20, -30, 1e39, 3.5, 0]], ["x", [-1e39, 1, 2, 3, 4]]]})",
         [](Settings& s) {
             // Preset gains, by contrast, are fitted on load: 20 becomes 12, -30 becomes -12, and
             // values beyond float range become 0. Two presets with the same name are both kept.
             s.custom_eq_presets = {{"x", {12.0f, -12.0f, 0.0f, 3.5f, 0.0f}},
                                    {"x", {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}}};
         }},
        {"download folder", R"({"download_folder": "/srv/dl"})",
         [](Settings& s) { s.download_folder = "/srv/dl"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        Settings expected = default_settings();
        c.change(expected);
        Settings got = load_text(c.text);
        // The streamed message is built only on failure, when lines() is non-empty, so front() has
        // an element.
        EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(fs::exists(copy()));
    }
}

// All 38 values in declared order read back as the defaults, except the download folder, which the
// array gives as "/dl".
TEST_F(SettingsFile, ArrayFormOfAllFieldsReads) {
    Settings expected = default_settings();
    expected.download_folder = "/dl";
    EXPECT_EQ(load_text("[" + std::string(DEFAULT_VALUES) + "]"), expected);
    EXPECT_TRUE(capture.lines().empty());
}

// JSON escapes, a surrogate pair among them, decode to UTF-8 bytes, and escaped slash, quote and
// backslash become the plain characters.
TEST_F(SettingsFile, StringEscapesDecodeToUtf8) {
    Settings got = load_text(R"({"output_device": "A\u00e9\ud83c\udfb5\n\/\"\\"})");
    EXPECT_EQ(got.output_device, "A\xc3\xa9\xf0\x9f\x8e\xb5\n/\"\\");
    EXPECT_TRUE(capture.lines().empty());
}

// Unknown keys are read past but not kept in the record, so saving the loaded record writes only
// known fields. The spacing in "volume": 0.5, is part of the written format.
TEST_F(SettingsFile, UnknownKeysAreDroppedAtTheNextSave) {
    load_text(R"({"volume": 0.5, "future": {"nested": true}})");
    ASSERT_TRUE(save_settings(load_settings()));
    std::string saved = read_file(file());
    EXPECT_EQ(saved.find("future"), std::string::npos);
    EXPECT_NE(saved.find("\"volume\": 0.5,"), std::string::npos);
}

// Each file is unreadable as a whole: defaults, one WARN naming the fault, and a byte-exact
// copy aside.
TEST_F(SettingsFile, UnreadableFilesFallBackToDefaultsAndAreCopiedAside) {
    // One value more than the 38 fields, so the array form must fail on its length.
    std::string array39 = "[" + std::string(DEFAULT_VALUES) + ", 1]";
    // A byte-order mark is accepted only before any white space, and deep nesting inside an
    // unknown key still fails, so unknown values are parsed and checked rather than skipped.
    struct Case {
        const char* name;
        std::string text;
        const char* error; // a piece of the logged error text
    } cases[] = {
        {"zero bytes", "", "EOF while parsing a value"},
        {"white space only", " \n\t", "EOF while parsing a value"},
        {"wrong type", R"({"muted": true, "volume": "loud"})",
         "invalid type: string \"loud\", expected f32"},
        {"bool as number", R"({"muted": 1})", "expected a boolean"},
        {"duplicate key", "{\"volume\": 0.5,\n \"volume\": 0.6}",
         "duplicate field `volume` at line 2"},
        {"unknown enum name", R"({"sort": "title"})", "unknown variant `title`"},
        {"repeat in lower case", R"({"repeat": "off"})", "unknown variant `off`"},
        {"view not a string", R"({"last_view": 3})", "invalid type: integer `3`"},
        {"four gains", R"({"eq_gains_db": [1, 2, 3, 4]})", "invalid length 4"},
        {"six gains", R"({"eq_gains_db": [1, 2, 3, 4, 5, 6]})", "invalid length 6"},
        {"u32 fraction", R"({"sleep_fade_secs": 8.0})", "floating point `8.0`, expected u32"},
        {"u32 exponent", R"({"sleep_fade_secs": 8e0})", "expected u32"},
        {"u32 negative", R"({"crossfade_ms": -1})", "integer `-1`, expected u32"},
        {"u32 too large", R"({"crossfade_ms": 4294967296})", "integer `4294967296`"},
        {"beyond f64 range", R"({"volume": 1e400})", "number out of range"},
        {"not a JSON number", R"({"volume": NaN})", "expected value"},
        {"hex number", R"({"volume": 0x10})", "expected `,` or `}`"},
        {"leading zero", R"({"volume": 01})", "invalid number"},
        {"preset as object", R"({"custom_eq_presets": [{"name": "x", "gains_db": [0,0,0,0,0]}]})",
         "invalid type: map"},
        {"preset with three elements", R"({"custom_eq_presets": [["x", [0,0,0,0,0], 1]]})",
         "invalid length 3"},
        {"truncated", "{\"volume\": 0.5,\n \"muted\": tr", "EOF while parsing a value"},
        {"unclosed object", R"({"volume": 0.5)", "EOF while parsing an object"},
        {"trailing comma", R"({"volume": 0.5,})", "trailing comma"},
        {"invalid UTF-8", "{\"theme\": \"\xff\"}", "byte index 11"},
        {"UTF-16 text", std::string("\xff\xfe{\0}\0", 6), "byte index 0"},
        {"second object", "{} {}", "trailing characters at line 1 column 4"},
        {"39-element array", array39, "invalid length 39"},
        {"top-level string", R"("settings")", "expected struct Settings"},
        {"top-level null", "null", "expected struct Settings"},
        {"mark after white space", " \xEF\xBB\xBF{}", "expected value at line 1 column 2"},
        {"control character in string", "{\"theme\": \"a\tb\"}", "control character"},
        {"lone surrogate", R"({"theme": "\ud800"})", "lone leading surrogate"},
        {"bad escape", R"({"theme": "\q"})", "invalid escape"},
        {"key not a string", R"({volume: 1})", "key must be a string"},
        {"deep nesting in an unknown key",
         "{\"x\": " + std::string(2000, '[') + std::string(2000, ']') + "}",
         "recursion limit exceeded"},
        {"malformed unknown value", R"({"x": [1, 2,]})", "trailing comma"},
        {"null output device type", R"({"output_device": 5})", "expected a string or null"},
        {"download folder not a string", R"({"download_folder": null})", "expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        // An existing copy is never replaced, so it is removed to let each case get its own text.
        fs::remove(copy());
        EXPECT_EQ(load_text(c.text), default_settings());
        EXPECT_EQ(capture.lines().size(), 1u);
        // The one line must carry the level, the target, the fixed message, the quoted path and
        // the case's piece of error text together.
        EXPECT_EQ(capture.count({"WARN", "fenwa_music::settings", DISCARD,
                                 ("path=\"" + file().string() + "\"").c_str(), c.error}),
                  1u)
            << (capture.lines().empty() ? "" : capture.lines().front());
        // The copy's bytes match the written text exactly, including invalid UTF-8 and the
        // embedded zero bytes of the UTF-16 case.
        EXPECT_EQ(read_file(copy()), c.text);
        // The bad file was moved aside: the next save writes a fresh one.
        EXPECT_FALSE(fs::exists(file()));
    }
}

// The second failure still logs its own WARN naming its text, but the copy keeps the first file.
// Declining to overwrite it is not logged as a failed preserve.
TEST_F(SettingsFile, AnEarlierCopyIsNeverReplaced) {
    load_text(R"({"volume": "first"})");
    ASSERT_EQ(read_file(copy()), R"({"volume": "first"})");
    capture.clear();
    EXPECT_EQ(load_text(R"({"volume": "second"})"), default_settings());
    EXPECT_EQ(read_file(copy()), R"({"volume": "first"})");
    EXPECT_EQ(capture.count({DISCARD, "second"}), 1u);
    EXPECT_EQ(capture.count({"could not preserve"}), 0u);
    // No temporary file is left behind by the refused copy.
    EXPECT_EQ(entries(), (std::vector<std::string>{"settings.corrupt.json", "settings.json"}));
}

// A directory at the file's path fails at reading, not at parsing: a different WARN with an error
// field, and nothing to copy aside.
TEST_F(SettingsFile, AFileThatCantBeReadGivesDefaultsWithoutACopy) {
    fs::create_directories(file());
    EXPECT_EQ(load_settings(), default_settings());
    EXPECT_EQ(capture.count({"WARN", "could not read saved JSON",
                             ("path=\"" + file().string() + "\"").c_str(), "error="}),
              1u);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_FALSE(fs::exists(copy()));
}

// A data directory whose path leaves room for "settings.json" but not for the longer name of
// the copy: the copy fails for a reason other than an existing copy, which is logged at DEBUG
// only, and loading goes on.
TEST_F(SettingsFile, AFailedCopyIsLoggedAtDebugAndLoadingGoesOn) {
    fs::path dir = data.path();
    constexpr std::size_t PATH_LIMIT = 4095;
    // The directory path gets exactly this length, so the settings path is 4095 characters while
    // the longer copy name would go past that length.
    const std::size_t wanted = PATH_LIMIT - std::string_view("/settings.json").size();
    while (dir.string().size() < wanted) {
        // room leaves one character for the separator that /= adds. With 60 characters left, room
        // is 59, and /= adds a separator plus 59 characters, landing exactly on wanted.
        std::size_t room = wanted - dir.string().size() - 1;
        dir /= std::string(std::min<std::size_t>(room, 200), 'd');
    }
    ASSERT_EQ(dir.string().size(), wanted);
    fs::create_directories(dir);
    test::ScopedEnv deep("FENWA_MUSIC_DATA_DIR", dir.string());
    write_file(dir / "settings.json", "{oops");
    // Parsing fails as usual, so the WARN still appears; the failed copy only adds a DEBUG line.
    EXPECT_EQ(load_settings(), default_settings());
    EXPECT_EQ(capture.count({"WARN", DISCARD}), 1u);
    EXPECT_EQ(capture.count({"DEBUG", "could not preserve the unreadable JSON",
                             "settings.corrupt.json", "error="}),
              1u);
    // The temporary file was removed again.
    std::vector<std::string> left;
    // Listed directly, since entries() lists the fixture's data directory and not this deep one.
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, NonFiniteValuesAreSavedAsTheirDefaults) {
    // volume arrives infinite from the file, and five more fields are made non-finite in memory
    // below.
    load_text(R"({"volume": 1e39, "sidebar_width": 300})");
    Settings s = load_settings();
    ASSERT_TRUE(std::isinf(s.volume));
    s.preamp_db = NaN;
    s.max_volume = -INF;
    s.eq_gains_db[2] = NaN;
    s.restore_size = {INF, 700.0f};
    s.custom_eq_presets = {{"p", {1.0f, NaN, 2.0f, 3.0f, 4.0f}}};
    capture.clear();
    ASSERT_TRUE(save_settings(s));
    std::string text = read_file(file());
    // Only output_device may be null.
    EXPECT_EQ(text.find("null"), text.rfind("null")) << text;
    // Six fields hold non-finite values (volume, preamp_db, max_volume, eq_gains_db, restore_size
    // and the preset's gains), and each logs one WARN naming the field and its default.
    EXPECT_EQ(capture.count({"WARN", "fenwa_music::settings", "not a finite number"}), 6u);
    EXPECT_EQ(capture.count({"field=\"volume\"", "default=0.8"}), 1u);
    // restore_size logs the width's default of 1280.0, since only the width is non-finite.
    EXPECT_EQ(capture.count({"field=\"restore_size\"", "default=1280.0"}), 1u);

    capture.clear();
    Settings back = load_settings();
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(back.volume, 0.8f);
    EXPECT_EQ(back.sidebar_width, 300.0f);
    EXPECT_EQ(back.preamp_db, 0.0f);
    EXPECT_EQ(back.max_volume, 1.0f);
    EXPECT_EQ(back.eq_gains_db, (std::array<float, 5>{0, 0, 0, 0, 0}));
    // Only the non-finite component takes its default: the width becomes 1280 and the height of
    // 700 is kept. Likewise, one eq band and one preset gain become 0.
    EXPECT_EQ(back.restore_size, (std::array<float, 2>{1280.0f, 700.0f}));
    EXPECT_EQ(back.custom_eq_presets[0].gains_db, (std::array<float, 5>{1, 0, 2, 3, 4}));
    // The record held in memory is not changed by saving.
    EXPECT_TRUE(std::isinf(s.volume));
}

// A folder path that isn't valid UTF-8 can't be written as JSON text, so the save fails with a
// Settings error and the old file keeps its bytes.
TEST_F(SettingsFile, SaveRefusesAFolderThatIsNotUtf8AndKeepsTheOldFile) {
    ASSERT_TRUE(save_settings(default_settings()));
    std::string before = read_file(file());
    Settings s = default_settings();
    s.download_folder = fs::path("/music/\xff\xfe");
    auto result = save_settings(s);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().is<AppError::Settings>());
    EXPECT_EQ(result.error().get_if<AppError::Settings>()->text,
              "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(SettingsFile, SaveFailuresAreIoErrorsAndLeaveNoPartialFile) {
    // The data directory can't be made below a regular file.
    write_file(data / "plain", "x");
    {
        // Pointing the data directory below a regular file makes creating it fail with an Io
        // error.
        test::ScopedEnv below_file("FENWA_MUSIC_DATA_DIR", (data / "plain" / "sub").string());
        auto result = save_settings(default_settings());
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is<AppError::Io>());
    }
    // The file's name is taken by a folder: the atomic replace fails.
    fs::create_directories(file() / "inside");
    auto result = save_settings(default_settings());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<AppError::Io>());
    // The folder stays in place, and no temporary file with the .tmp prefix is left in the data
    // directory.
    EXPECT_TRUE(fs::is_directory(file()));
    for (const auto& e : fs::directory_iterator(data.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
}

// With no user-dirs.dirs under the fixture's XDG_CONFIG_HOME, the download folder falls back to
// the data directory. A music folder entry with $HOME expanded moves it under that folder.
TEST_F(SettingsFile, DefaultDownloadFolderFollowsTheMusicFolder) {
    EXPECT_EQ(default_download_folder(), data / "YouTube Downloads");
    write_file(home / "config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Muziek\"\n");
    EXPECT_EQ(default_download_folder(), home / "Muziek" / "YouTube Downloads");
    // An absent key takes the folder as it resolves at load time.
    EXPECT_EQ(load_text("{}").download_folder, home / "Muziek" / "YouTube Downloads");
    // A Music folder whose name is not UTF-8 couldn't be saved; the data directory serves.
    write_file(home / "config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/M\xff\"\n");
    EXPECT_EQ(default_download_folder(), data / "YouTube Downloads");
}

} // namespace
} // namespace fenwa::settings
