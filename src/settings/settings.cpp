/*
 * Reads and writes the settings file through one table of field entries, each pairing a key with a
 * reader and a writer, kept in the same order as the members of Settings. parse_settings takes
 * either an object keyed by name or a positional array, starting from a default record so that any
 * field the file lacks keeps its default. load_settings turns any read failure into the defaults,
 * after handing a malformed file to discard_unreadable. settings_to_json walks the same table to
 * write every key in order, and save_settings creates the directories, builds the text and only
 * then replaces the file. The accessors at the end fit stored values into usable ranges without
 * changing the record.
 */
#include "settings/settings.hpp"

#include "fsutil/fsutil.hpp"
#include "paths/paths.hpp"
#include "settings/json_file.hpp"
#include "settings/json_reader.hpp"
#include "util/json_write.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/user_dirs.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <span>

namespace fenwa::settings {

namespace fs = std::filesystem;

using detail::JsonReader;
using util::JsonWriter;

namespace {

// Log target for the warnings this file emits.
constexpr const char* TARGET = "fenwa_music::settings";
constexpr const char* FILE_NAME = "settings.json";

// A value that is not finite has no JSON form; writing null would make the whole file
// unreadable at the next start and cost every other setting. The field's default is written
// instead.
float finite_or_default(float value, float fallback, std::string_view field) {
    if (std::isfinite(value))
        return value;
    FENWA_WARN(TARGET, "saving the default for a setting that is not a finite number",
               log::text("field", field), log::display("value", fmt::format("{}", value)),
               log::display("default", util::format_json_number(fallback)));
    return fallback;
}

// Clamps a finite value into [lo, hi] and gives `otherwise` for NaN and the infinities.
float fit(float value, float lo, float hi, float otherwise) {
    if (!std::isfinite(value))
        return otherwise;
    return std::min(std::max(value, lo), hi);
}

// Example: 20 gives 12, -15 gives -12, and NaN or an infinity gives 0.
float fit_gain(float gain) {
    return fit(gain, -EQ_GAIN_LIMIT_DB, EQ_GAIN_LIMIT_DB, 0.0f);
}

// The next value must be a JSON string, or parsing fails with a type error. A string that names no
// variant fails with a message listing every accepted name, for example "unknown variant `Loop`,
// expected one of `Off`, `All`, `One`".
template <class E>
E read_enum(JsonReader& r, std::optional<E> (*from_name)(std::string_view),
            std::span<const std::string_view> names, std::string_view what) {
    if (r.peek() != '"')
        r.fail_type(fmt::format("{} name", what));
    std::string name = r.read_string();
    if (auto value = from_name(name))
        return *value;
    r.fail(
        fmt::format("unknown variant `{}`, expected one of `{}`", name, fmt::join(names, "`, `")));
}

// Accepts exactly N numbers. The count is checked before each store, so an extra element is
// reported without writing past the array. With N = 5, six numbers give "invalid length 6" and
// three give "invalid length 3".
template <std::size_t N> std::array<float, N> read_f32_array(JsonReader& r) {
    std::array<float, N> out{};
    r.begin_array(fmt::format("an array of {} numbers", N));
    std::size_t n = 0;
    while (r.next_element()) {
        if (n == N)
            r.fail(fmt::format("invalid length {}, expected an array of {} numbers", n + 1, N));
        out[n++] = r.read_f32();
    }
    if (n != N)
        r.fail(fmt::format("invalid length {}, expected an array of {} numbers", n, N));
    return out;
}

// A preset is stored as a two-element array, [name, [five gains]]. Any extra element fails with
// length 3, because reading stops at the third. The gains are kept as read here; parse_settings
// fits them once the whole file is parsed.
EqPreset read_preset(JsonReader& r) {
    EqPreset preset;
    r.begin_array("a custom preset entry [name, gains]");
    if (!r.next_element())
        r.fail("invalid length 0, expected a custom preset entry [name, gains]");
    preset.name = r.read_string();
    if (!r.next_element())
        r.fail("invalid length 1, expected a custom preset entry [name, gains]");
    preset.gains_db = read_f32_array<5>(r);
    if (r.next_element())
        r.fail("invalid length 3, expected a custom preset entry [name, gains]");
    return preset;
}

// An empty array gives an empty list.
std::vector<EqPreset> read_presets(JsonReader& r) {
    std::vector<EqPreset> presets;
    r.begin_array("a list of custom presets");
    while (r.next_element())
        presets.push_back(read_preset(r));
    return presets;
}

// One field of the record: its key, how it is read and how it is written. The table below is
// in declared order and drives the object form, the array form and the writer alike.
struct Field {
    std::string_view name;
    void (*read)(JsonReader&, Settings&);
    // Gets the default record as well, so the float writers can substitute a field's default for a
    // value that is not finite; the other writers ignore it.
    void (*write)(JsonWriter&, const Settings&, const Settings& defaults);
};

template <auto M> void read_bool(JsonReader& r, Settings& s) {
    s.*M = r.read_bool();
}
template <auto M> void write_bool(JsonWriter& w, const Settings& s, const Settings&) {
    w.boolean(s.*M);
}

template <auto M> void read_u32(JsonReader& r, Settings& s) {
    s.*M = r.read_u32();
}
template <auto M> void write_u32(JsonWriter& w, const Settings& s, const Settings&) {
    w.number(s.*M);
}

template <auto M> void read_text(JsonReader& r, Settings& s) {
    s.*M = r.read_string();
}
template <auto M> void write_text(JsonWriter& w, const Settings& s, const Settings&) {
    w.string(s.*M);
}

template <auto M, const char* Name> void read_f32(JsonReader& r, Settings& s) {
    s.*M = r.read_f32();
}
template <auto M, const char* Name>
void write_f32(JsonWriter& w, const Settings& s, const Settings& d) {
    w.number(finite_or_default(s.*M, d.*M, Name));
}

// The length comes from the member's std::array type: five for eq_gains_db and two for
// restore_size.
template <auto M> void read_f32s(JsonReader& r, Settings& s) {
    s.*M = read_f32_array<std::tuple_size_v<std::remove_reference_t<decltype(s.*M)>>>(r);
}
// Defaults are substituted element by element: a NaN in restore_size[1] is written as 800 while
// restore_size[0] keeps its value.
template <auto M, const char* Name>
void write_f32s(JsonWriter& w, const Settings& s, const Settings& d) {
    w.begin_array();
    for (std::size_t i = 0; i < (s.*M).size(); ++i)
        w.number(finite_or_default((s.*M)[i], (d.*M)[i], Name));
    w.end_array();
}

// Declared as named char arrays because a string literal cannot be a template argument; write_f32
// and write_f32s take these arrays' addresses to name the field in the warning.
constexpr char VOLUME[] = "volume";
constexpr char SIDEBAR_WIDTH[] = "sidebar_width";
constexpr char EQ_GAINS_DB[] = "eq_gains_db";
constexpr char RESTORE_SIZE[] = "restore_size";
constexpr char PREAMP_DB[] = "preamp_db";
constexpr char MAX_VOLUME[] = "max_volume";
constexpr char CUSTOM_EQ_PRESETS[] = "custom_eq_presets";

// The order must follow Settings exactly. The array form reads elements positionally by index into
// this table, and the writer emits keys in this order.
const std::array<Field, SETTINGS_FIELD_COUNT> FIELDS = {{
    {"volume", read_f32<&Settings::volume, VOLUME>, write_f32<&Settings::volume, VOLUME>},
    {"muted", read_bool<&Settings::muted>, write_bool<&Settings::muted>},
    {"shuffle", read_bool<&Settings::shuffle>, write_bool<&Settings::shuffle>},
    {"repeat",
     [](JsonReader& r, Settings& s) {
         s.repeat =
             read_enum<RepeatMode>(r, repeat_mode_from_name, REPEAT_MODE_NAMES, "a repeat mode");
     },
     [](JsonWriter& w, const Settings& s, const Settings&) { w.string(name_of(s.repeat)); }},
    {"remember_session", read_bool<&Settings::remember_session>,
     write_bool<&Settings::remember_session>},
    {"restore_playback", read_bool<&Settings::restore_playback>,
     write_bool<&Settings::restore_playback>},
    {"watch_folders", read_bool<&Settings::watch_folders>, write_bool<&Settings::watch_folders>},
    {"auto_remove_missing", read_bool<&Settings::auto_remove_missing>,
     write_bool<&Settings::auto_remove_missing>},
    {"start_minimized", read_bool<&Settings::start_minimized>,
     write_bool<&Settings::start_minimized>},
    {"minimize_to_tray", read_bool<&Settings::minimize_to_tray>,
     write_bool<&Settings::minimize_to_tray>},
    {"compact_mode", read_bool<&Settings::compact_mode>, write_bool<&Settings::compact_mode>},
    {"replaygain", read_bool<&Settings::replaygain>, write_bool<&Settings::replaygain>},
    {"output_device",
     [](JsonReader& r, Settings& s) {
         // null clears the device, a string sets it, and any other value is a type error.
         if (r.read_null())
             s.output_device.reset();
         else if (r.peek() == '"')
             s.output_device = r.read_string();
         else
             r.fail_type("a string or null");
     },
     [](JsonWriter& w, const Settings& s, const Settings&) {
         if (s.output_device)
             w.string(*s.output_device);
         else
             w.null();
     }},
    {"sort",
     [](JsonReader& r, Settings& s) {
         s.sort =
             read_enum<SortColumn>(r, sort_column_from_name, SORT_COLUMN_NAMES, "a sort column");
     },
     [](JsonWriter& w, const Settings& s, const Settings&) { w.string(name_of(s.sort)); }},
    {"sidebar_width", read_f32<&Settings::sidebar_width, SIDEBAR_WIDTH>,
     write_f32<&Settings::sidebar_width, SIDEBAR_WIDTH>},
    {"last_view",
     [](JsonReader& r, Settings& s) {
         s.last_view =
             read_enum<SavedView>(r, saved_view_from_name, SAVED_VIEW_NAMES, "a saved view");
     },
     [](JsonWriter& w, const Settings& s, const Settings&) { w.string(name_of(s.last_view)); }},
    {"sleep_fade_secs", read_u32<&Settings::sleep_fade_secs>,
     write_u32<&Settings::sleep_fade_secs>},
    {"gapless", read_bool<&Settings::gapless>, write_bool<&Settings::gapless>},
    {"crossfade_ms", read_u32<&Settings::crossfade_ms>, write_u32<&Settings::crossfade_ms>},
    {"eq_enabled", read_bool<&Settings::eq_enabled>, write_bool<&Settings::eq_enabled>},
    {"eq_gains_db", read_f32s<&Settings::eq_gains_db>,
     write_f32s<&Settings::eq_gains_db, EQ_GAINS_DB>},
    {"sort_desc", read_bool<&Settings::sort_desc>, write_bool<&Settings::sort_desc>},
    {"queue_open", read_bool<&Settings::queue_open>, write_bool<&Settings::queue_open>},
    {"restore_size", read_f32s<&Settings::restore_size>,
     write_f32s<&Settings::restore_size, RESTORE_SIZE>},
    {"restore_maximized", read_bool<&Settings::restore_maximized>,
     write_bool<&Settings::restore_maximized>},
    {"theme", read_text<&Settings::theme>, write_text<&Settings::theme>},
    {"accent", read_text<&Settings::accent>, write_text<&Settings::accent>},
    {"density", read_text<&Settings::density>, write_text<&Settings::density>},
    {"preamp_db", read_f32<&Settings::preamp_db, PREAMP_DB>,
     write_f32<&Settings::preamp_db, PREAMP_DB>},
    {"max_volume", read_f32<&Settings::max_volume, MAX_VOLUME>,
     write_f32<&Settings::max_volume, MAX_VOLUME>},
    {"smart_crossfade", read_bool<&Settings::smart_crossfade>,
     write_bool<&Settings::smart_crossfade>},
    {"smart_shuffle", read_bool<&Settings::smart_shuffle>, write_bool<&Settings::smart_shuffle>},
    {"follow_current", read_bool<&Settings::follow_current>, write_bool<&Settings::follow_current>},
    {"visualiser", read_bool<&Settings::visualiser>, write_bool<&Settings::visualiser>},
    {"custom_eq_presets", [](JsonReader& r, Settings& s) { s.custom_eq_presets = read_presets(r); },
     [](JsonWriter& w, const Settings& s, const Settings&) {
         // Writes each preset as [name, [gains]], the shape read_preset accepts; a gain that is
         // not finite is written as 0.
         w.begin_array();
         for (const EqPreset& preset : s.custom_eq_presets) {
             w.begin_array();
             w.string(preset.name);
             w.begin_array();
             for (float gain : preset.gains_db)
                 w.number(finite_or_default(gain, 0.0f, CUSTOM_EQ_PRESETS));
             w.end_array();
             w.end_array();
         }
         w.end_array();
     }},
    {"agent_enabled", read_bool<&Settings::agent_enabled>, write_bool<&Settings::agent_enabled>},
    {"agent_allow_destructive", read_bool<&Settings::agent_allow_destructive>,
     write_bool<&Settings::agent_allow_destructive>},
    {"download_folder",
     [](JsonReader& r, Settings& s) { s.download_folder = fs::path(r.read_string()); },
     // Checked for UTF-8 by settings_to_json before the writer runs.
     [](JsonWriter& w, const Settings& s, const Settings&) {
         w.string(s.download_folder.native());
     }},
}};

// Builds the record from the text; a JsonReadError raised anywhere in it reaches load_settings.
Settings parse_settings(std::string_view text) {
    JsonReader r(text);
    r.skip_leading_marks();
    // Made now, so an absent download_folder takes the default as it resolves at this moment.
    Settings s;
    int c = r.peek();
    if (c == '{') {
        // Marks which fields the object has already set, so that a repeated key can be refused.
        std::array<bool, SETTINGS_FIELD_COUNT> seen{};
        r.begin_object("struct Settings");
        while (r.next_member()) {
            std::string key = r.read_key();
            // Linear search over the table for each key.
            auto it = std::find_if(FIELDS.begin(), FIELDS.end(),
                                   [&](const Field& f) { return f.name == key; });
            if (it == FIELDS.end()) {
                // Unknown keys are skipped, so a file carrying extra keys still loads.
                r.skip_value();
                continue;
            }
            auto index = static_cast<std::size_t>(it - FIELDS.begin());
            if (seen[index])
                r.fail(fmt::format("duplicate field `{}`", key));
            seen[index] = true;
            it->read(r, s);
        }
    } else if (c == '[') {
        r.begin_array("struct Settings");
        std::size_t n = 0;
        while (r.next_element()) {
            // A shorter array sets only the leading fields: three elements set volume, muted and
            // shuffle and leave the rest at their defaults. A 39th element fails.
            if (n == SETTINGS_FIELD_COUNT)
                r.fail(fmt::format("invalid length {}, expected at most {} elements", n + 1,
                                   SETTINGS_FIELD_COUNT));
            FIELDS[n++].read(r, s);
        }
    } else if (c == -1) {
        // Text with no value at all.
        r.fail("EOF while parsing a value");
    } else {
        r.fail_type("struct Settings");
    }
    // Anything after the value fails the parse.
    r.expect_end();
    // Unlike the other numbers, preset gains are clamped to ±12 dB at load, a non-finite gain
    // becoming 0.
    for (EqPreset& preset : s.custom_eq_presets)
        for (float& gain : preset.gains_db)
            gain = fit_gain(gain);
    return s;
}

} // namespace

// The Music folder is used only if it is found and its path is valid UTF-8, because
// settings_to_json refuses a download_folder that is not. Otherwise the data directory is used;
// either way "YouTube Downloads" is appended.
fs::path default_download_folder() {
    fs::path base;
    if (auto music = util::user_dir("MUSIC", "Music");
        music && util::is_valid_utf8(music->native()))
        base = *music;
    else
        base = paths::data_dir();
    return base / "YouTube Downloads";
}

Settings default_settings() {
    return Settings{};
}

// When read_json_text yields no text, the defaults are returned and the file is left alone. A
// parse error passes the file and its message to discard_unreadable before the defaults are
// returned.
Settings load_settings() {
    fs::path path = paths::data_dir() / FILE_NAME;
    auto text = detail::read_json_text(path);
    if (!text)
        return default_settings();
    try {
        return parse_settings(*text);
    } catch (const detail::JsonReadError& e) {
        detail::discard_unreadable(path, e.what());
        return default_settings();
    }
}

// The UTF-8 check comes before any writing, so an invalid path produces no text at all.
Result<std::string> settings_to_json(const Settings& s) {
    if (!util::is_valid_utf8(s.download_folder.native()))
        return std::unexpected(AppError::Settings{"path contains invalid UTF-8 characters"});
    // Only the numeric defaults are used here; they don't depend on the download folder.
    static const Settings defaults = [] {
        Settings d;
        d.download_folder.clear();
        return d;
    }();
    JsonWriter w(2);
    w.begin_object();
    for (const Field& field : FIELDS) {
        w.key(field.name);
        field.write(w, s, defaults);
    }
    w.end_object();
    return w.take();
}

// Order: directories, then the text, then the atomic write. A serialization error returns before
// the file is touched.
Result<void> save_settings(const Settings& settings) {
    if (auto dirs = paths::ensure_data_dirs(); !dirs)
        return std::unexpected(AppError(dirs.error()));
    fs::path path = paths::data_dir() / FILE_NAME;
    auto text = settings_to_json(settings);
    if (!text)
        return std::unexpected(text.error());
    if (auto written = fsutil::write_atomic(path, *text); !written)
        return std::unexpected(AppError(written.error()));
    return {};
}

std::string theme_name(const Settings& s) {
    return s.theme == "snow" ? "snow" : "ice";
}

std::string accent_name(const Settings& s) {
    for (std::string_view accent : {"ice", "gold", "rose", "mint", "violet"})
        if (s.accent == accent)
            return s.accent;
    return "ice";
}

// Each gain passes through fit_gain: {3, 20, NaN, -15, 0} gives {3, 12, 0, -12, 0}.
std::array<float, 5> eq_gains(const Settings& s) {
    std::array<float, 5> out{};
    std::transform(s.eq_gains_db.begin(), s.eq_gains_db.end(), out.begin(), fit_gain);
    return out;
}

// Example: 1.4 gives 1, -0.2 gives 0.
float volume(const Settings& s) {
    return fit(s.volume, 0.0f, 1.0f, 0.0f);
}

float preamp_db(const Settings& s) {
    return fit(s.preamp_db, PREAMP_MIN_DB, PREAMP_MAX_DB, 0.0f);
}

float max_volume(const Settings& s) {
    return fit(s.max_volume, 0.0f, 1.0f, 1.0f);
}

// Example: 12000 gives 8000.
std::uint32_t crossfade_ms(const Settings& s) {
    return std::min(s.crossfade_ms, MAX_CROSSFADE_MS);
}

// Example: {500, NaN} gives {860, 560}, and {20000, 700} gives {10000, 700}.
std::array<float, 2> restore_size(const Settings& s) {
    return {fit(s.restore_size[0], MIN_RESTORE_WIDTH, MAX_RESTORE_SIDE, MIN_RESTORE_WIDTH),
            fit(s.restore_size[1], MIN_RESTORE_HEIGHT, MAX_RESTORE_SIDE, MIN_RESTORE_HEIGHT)};
}

} // namespace fenwa::settings
