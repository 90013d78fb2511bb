/*
 * Saves edited song details and converts them to and from their stored JSON form.
 * save_metadata_override trims and validates an edit, then for each distinct track reads the
 * stored patch through parse_saved_override, merges the edit into it, writes the row's new column
 * values and album key, and stores the merged patch as patch_to_json text, all in one immediate
 * transaction. parse_saved_override feeds the text to PatchReader, a SAX handler that fills a
 * MetadataPatch member by member and keeps only its first error. patch_to_json writes the fields
 * back in the same order as FIELD_NAMES, with a clear written as null.
 */
#include "db/overrides.hpp"

#include "db/lookup.hpp"
#include "db/try.hpp"
#include "search/album_key.hpp"
#include "util/json_write.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <unordered_set>

namespace fenwa::db {

namespace {

using json = nlohmann::json;

// The nine song detail fields a patch can carry; the reader treats them as five text fields, three
// numbers and lyrics, each kind with its own rules for null and for value types.
enum class Field {
    Title,
    Artist,
    Album,
    AlbumArtist,
    Genre,
    Year,
    TrackNumber,
    DiscNumber,
    Lyrics
};

struct FieldName {
    std::string_view name;
    Field field;
};

// key() scans every entry, and a member name not in this table is unknown, so its value is
// skipped.
constexpr FieldName FIELD_NAMES[] = {
    {"title", Field::Title},
    {"artist", Field::Artist},
    {"album", Field::Album},
    {"album_artist", Field::AlbumArtist},
    {"genre", Field::Genre},
    {"year", Field::Year},
    {"track_number", Field::TrackNumber},
    {"disc_number", Field::DiscNumber},
    {"lyrics", Field::Lyrics},
};

// Reads the one object of a stored patch. Unknown members are skipped whatever they hold; a
// known member given twice, a value of the wrong kind or anything after the object is an error.
class PatchReader : public nlohmann::json_sax<json> {
public:
    // Filled as values arrive; read only after the parse succeeds, since a failed parse can leave
    // some fields already set.
    MetadataPatch patch;
    // Keeps only the first failure: fail() and parse_error() never overwrite a message already
    // stored here.
    std::string error;

    bool null() override {
        // A null clears a number or the lyrics but leaves a text field absent, as set_null shows.
        return value([&](Field f) { return set_null(f); });
    }
    bool boolean(bool) override {
        return value([&](Field) { return wrong("a boolean"); });
    }
    // A negative value such as -1 is refused for every known field; a non-negative one goes on as
    // unsigned to set_number's range check.
    bool number_integer(number_integer_t n) override {
        return value([&](Field f) {
            if (n < 0)
                return wrong("a negative number");
            return set_number(f, static_cast<std::uint64_t>(n));
        });
    }
    bool number_unsigned(number_unsigned_t n) override {
        return value([&](Field f) { return set_number(f, n); });
    }
    // Any fraction or exponent is refused, so 2001.0 or 2e3 is no valid year.
    bool number_float(number_float_t, const string_t&) override {
        return value([&](Field) { return wrong("a number with a fraction or an exponent"); });
    }
    bool string(string_t& s) override {
        return value([&](Field f) { return set_text(f, std::move(s)); });
    }
    bool binary(binary_t&) override {
        return value([&](Field) { return wrong("binary"); });
    }
    // Depth 0 means the patch object itself is opening; every deeper object goes through
    // open_nested.
    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            ++depth_;
            return true;
        }
        return open_nested();
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    // A top-level array fails at once; a nested one is handled like a nested object.
    bool start_array(std::size_t) override {
        if (depth_ == 0)
            return fail("the stored patch is not a JSON object");
        return open_nested();
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    // Only members of the patch object count, and keys inside skipped nested values are ignored.
    // current_ is cleared first, so an unknown name leaves its value skipped, while a known name
    // given again fails, e.g. {"year":1,"year":2}.
    bool key(string_t& k) override {
        if (depth_ != 1)
            return true;
        current_.reset();
        for (const auto& f : FIELD_NAMES) {
            if (f.name == k) {
                if (!seen_.insert(static_cast<int>(f.field)).second)
                    return fail(fmt::format("duplicate field `{}`", k));
                current_ = f.field;
            }
        }
        return true;
    }
    // Stores the library's message unless an earlier failure already set the error; returning
    // false stops the parse.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        if (error.empty())
            error = e.what();
        return false;
    }

private:
    // A scalar at the top level is no patch; inside an unknown member it is skipped.
    template <class F> bool value(F&& apply) {
        // For example, a stored patch of 42 or "x" fails here.
        if (depth_ == 0)
            return fail("the stored patch is not a JSON object");
        if (depth_ != 1 || !current_)
            return true;
        Field f = *current_;
        current_.reset();
        return apply(f);
    }
    // A known field never takes an object or array, so {"title":[]} fails; an unknown member's
    // container only raises the depth, so its contents are skipped.
    bool open_nested() {
        if (depth_ == 1 && current_)
            return wrong("an object or array");
        ++depth_;
        return true;
    }
    bool fail(std::string text) {
        if (error.empty())
            error = std::move(text);
        return false;
    }
    bool wrong(std::string_view what) {
        return fail(fmt::format("invalid type: {} for a song detail field", what));
    }
    // The patch member a text field fills, or null for numbers and lyrics, which is how set_null
    // and set_text tell the kinds apart.
    std::optional<std::string>* text_field(Field f) {
        switch (f) {
        case Field::Title:
            return &patch.title;
        case Field::Artist:
            return &patch.artist;
        case Field::Album:
            return &patch.album;
        case Field::AlbumArtist:
            return &patch.album_artist;
        case Field::Genre:
            return &patch.genre;
        default:
            return nullptr;
        }
    }
    // The same lookup for the three number fields, whose values may be set, cleared or absent.
    Clearable<std::uint32_t>* number_field(Field f) {
        switch (f) {
        case Field::Year:
            return &patch.year;
        case Field::TrackNumber:
            return &patch.track_number;
        case Field::DiscNumber:
            return &patch.disc_number;
        default:
            return nullptr;
        }
    }
    // After the text and number checks only Lyrics is left, so reaching this point clears the
    // lyrics.
    bool set_null(Field f) {
        if (text_field(f))
            return true; // a null text counts as absent
        if (auto* n = number_field(f)) {
            *n = Clearable<std::uint32_t>::cleared();
            return true;
        }
        patch.lyrics = Clearable<std::string>::cleared();
        return true;
    }
    bool set_number(Field f, std::uint64_t n) {
        auto* field = number_field(f);
        if (!field)
            return wrong("a number");
        // For example, 4294967296 for track_number fails, while 4294967295 is stored.
        if (n > std::numeric_limits<std::uint32_t>::max())
            return fail(fmt::format("number {} is out of range for u32", n));
        *field = Clearable<std::uint32_t>(static_cast<std::uint32_t>(n));
        return true;
    }
    // A string for a number field, such as {"year":"2001"}, is a type error, not a conversion.
    bool set_text(Field f, std::string s) {
        if (auto* t = text_field(f)) {
            *t = std::move(s);
            return true;
        }
        if (f == Field::Lyrics) {
            patch.lyrics = Clearable<std::string>(std::move(s));
            return true;
        }
        return wrong("a string");
    }

    // Nesting level: 0 outside the patch, 1 inside its object, higher inside nested values.
    int depth_ = 0;
    // The field whose value comes next; empty for unknown members and again after each value is
    // taken.
    std::optional<Field> current_;
    std::unordered_set<int> seen_;
};

// The values the UPDATE writes for one track: the edit's where it has the field, else the row's.
struct Columns {
    std::string title, artist, album, album_artist, genre;
    std::optional<std::int64_t> year, track_number, disc_number;
    std::optional<std::string> lyrics;
};

std::optional<std::int64_t> widen(const std::optional<std::uint32_t>& v) {
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}

// An absent edit keeps the row's value; a set or cleared edit replaces it with whatever
// as_optional gives.
std::optional<std::int64_t> number_column(const Clearable<std::uint32_t>& edit,
                                          const std::optional<std::uint32_t>& current) {
    if (edit.is_absent())
        return widen(current);
    return widen(edit.as_optional());
}

// Text fields can only be replaced: a null text was read as absent, so value_or keeps the row's
// text. Only the new edit is laid over the row's current values, not the merged stored patch.
Columns columns_for(const Track& track, const MetadataPatch& edit) {
    Columns c;
    c.title = edit.title.value_or(track.title);
    c.artist = edit.artist.value_or(track.artist);
    c.album = edit.album.value_or(track.album);
    c.album_artist = edit.album_artist.value_or(track.album_artist);
    c.genre = edit.genre.value_or(track.genre);
    c.year = number_column(edit.year, track.year);
    c.track_number = number_column(edit.track_number, track.track_number);
    c.disc_number = number_column(edit.disc_number, track.disc_number);
    c.lyrics = edit.lyrics.is_absent() ? track.lyrics : edit.lyrics.as_optional();
    return c;
}

// A track without an override row gives an empty optional, not an error.
Result<std::optional<std::string>> stored_patch_text(Connection& connection, TrackId id) {
    FENWA_DB_LET(stmt,
                 connection.prepare("SELECT patch FROM metadata_overrides WHERE track_id = ?1"));
    FENWA_DB_TRY(stmt.bind_i64(1, id));
    FENWA_DB_LET(has_row, stmt.step());
    if (!has_row)
        return std::optional<std::string>();
    FENWA_DB_LET(text, stmt.row().get_text(0));
    return std::optional<std::string>(std::move(text));
}

} // namespace

// For example, a title "A" with a cleared year gives {"title":"A","year":null}. Invalid UTF-8 is
// only noted where it is found; the output is still built and then dropped, and only the first bad
// field is named.
std::expected<std::string, std::string> patch_to_json(const MetadataPatch& patch) {
    std::string out = "{";
    bool first = true;
    std::string bad;
    auto member = [&](std::string_view name) {
        if (!first)
            out.push_back(',');
        first = false;
        util::append_json_string(out, name);
        out.push_back(':');
    };
    auto text = [&](std::string_view name, const std::optional<std::string>& value) {
        if (!value)
            return;
        if (!util::is_valid_utf8(*value) && bad.empty())
            bad = fmt::format("invalid UTF-8 in `{}`", name);
        member(name);
        util::append_json_string(out, *value);
    };
    auto number = [&](std::string_view name, const Clearable<std::uint32_t>& value) {
        if (value.is_absent())
            return;
        member(name);
        out += value.has_value() ? std::to_string(value.value()) : "null";
    };
    text("title", patch.title);
    text("artist", patch.artist);
    text("album", patch.album);
    text("album_artist", patch.album_artist);
    text("genre", patch.genre);
    number("year", patch.year);
    number("track_number", patch.track_number);
    number("disc_number", patch.disc_number);
    // Lyrics are text but Clearable, so unlike the other text fields a clear is written as null.
    if (patch.lyrics.has_value()) {
        text("lyrics", patch.lyrics.value());
    } else if (patch.lyrics.is_clear()) {
        member("lyrics");
        out += "null";
    }
    out.push_back('}');
    if (!bad.empty())
        return std::unexpected(bad);
    return out;
}

AppError song_details_error(std::string_view writer_error) {
    return AppError(
        AppError::Message{fmt::format("Could not save song details: {}", writer_error)});
}

// The reason for a failure goes only to the log; callers always get the fixed
// UNREADABLE_OVERRIDE_MESSAGE.
Result<MetadataPatch> parse_saved_override(std::string_view text) {
    PatchReader reader;
    bool ok = false;
    // nlohmann skips a leading byte-order mark and takes a NUL byte for the end of the input,
    // which would let a damaged patch through; neither is JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) {
        reader.error = "syntax error at byte 0: a byte-order mark is not JSON";
    } else if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        reader.error = fmt::format("syntax error at byte {}: unexpected NUL byte", nul);
    } else {
        try {
            // The last argument makes the parse strict, so text after the object, such as {}{}, is
            // an error.
            ok = json::sax_parse(text, &reader, json::input_format_t::json, true);
        } catch (const std::exception& e) {
            if (reader.error.empty())
                reader.error = e.what();
            ok = false;
        }
    }
    if (!ok) {
        FENWA_ERROR(LOG_TARGET, "saved metadata override is invalid",
                    log::display("error", reader.error.empty() ? "invalid JSON" : reader.error));
        return std::unexpected(
            AppError(AppError::Message{std::string(UNREADABLE_OVERRIDE_MESSAGE)}));
    }
    return std::move(reader.patch);
}

Result<std::uint32_t> save_metadata_override(Connection& connection, std::span<const TrackId> ids,
                                             const MetadataPatch& raw_edit) {
    // A validation error returns before any transaction is opened.
    MetadataPatch edit = metadata::trim_patch(raw_edit);
    FENWA_DB_TRY(metadata::validate_patch(edit));
    // An empty id list or an empty edit returns 0 before the transaction is opened, so the library
    // is never touched.
    if (ids.empty() || metadata::patch_is_empty(edit))
        return 0u;

    // Immediate takes the write lock up front; both statements are prepared once and bound again
    // for each id.
    FENWA_DB_LET(transaction, Transaction::begin(connection, TransactionKind::Immediate));
    FENWA_DB_LET(update,
                 connection.prepare("UPDATE tracks SET title = ?2, artist = ?3, album = ?4, "
                                    "album_artist = ?5,\n"
                                    "genre = ?6, year = ?7, track_number = ?8, disc_number = ?9, "
                                    "lyrics = ?10,\n"
                                    "album_key = ?11 WHERE id = ?1"));
    FENWA_DB_LET(store, connection.prepare(
                            "INSERT INTO metadata_overrides(track_id, patch) VALUES (?1, ?2)\n"
                            "ON CONFLICT(track_id) DO UPDATE SET patch = excluded.patch"));
    std::unordered_set<TrackId> done;
    std::uint32_t updated = 0;
    for (TrackId id : ids) {
        // Duplicate ids are handled once, so {5, 5, 7} updates and counts two tracks.
        if (!done.insert(id).second)
            continue;
        FENWA_DB_LET(track, track_by_id(connection, id));
        // An unknown id fails the whole save; returning before commit rolls back the ids already
        // written.
        if (!track)
            return std::unexpected(AppError(DbError::no_rows()));
        FENWA_DB_LET(stored_text, stored_patch_text(connection, id));
        MetadataPatch stored;
        if (stored_text) {
            // An unreadable stored patch also aborts the whole save; it is not overwritten.
            FENWA_DB_LET(parsed, parse_saved_override(*stored_text));
            stored = std::move(parsed);
        }
        // stored is merged with the edit in place and is what gets saved; a track without an
        // override starts from an empty patch.
        metadata::merge_patch(stored, edit);
        auto merged = patch_to_json(stored);
        if (!merged)
            return std::unexpected(song_details_error(merged.error()));

        Columns c = columns_for(*track, edit);
        // The album key is computed again from the final album artist, artist and album, so it
        // follows the edited values.
        std::string key = search::album_key(c.album_artist, c.artist, c.album);
        FENWA_DB_TRY(update.bind_i64(1, id));
        FENWA_DB_TRY(update.bind_text(2, c.title));
        FENWA_DB_TRY(update.bind_text(3, c.artist));
        FENWA_DB_TRY(update.bind_text(4, c.album));
        FENWA_DB_TRY(update.bind_text(5, c.album_artist));
        FENWA_DB_TRY(update.bind_text(6, c.genre));
        FENWA_DB_TRY(update.bind_opt_i64(7, c.year));
        FENWA_DB_TRY(update.bind_opt_i64(8, c.track_number));
        FENWA_DB_TRY(update.bind_opt_i64(9, c.disc_number));
        FENWA_DB_TRY(update.bind_opt_text(10, c.lyrics));
        FENWA_DB_TRY(update.bind_text(11, key));
        FENWA_DB_TRY(update.run());

        // The upsert replaces any earlier patch row for the track with the merged text.
        FENWA_DB_TRY(store.bind_i64(1, id));
        FENWA_DB_TRY(store.bind_text(2, *merged));
        FENWA_DB_TRY(store.run());
        ++updated;
    }
    FENWA_DB_TRY(transaction.commit());
    return updated;
}

} // namespace fenwa::db
