/*
 * Loads and saves the playback session as JSON in the data directory. Loading reads the file text,
 * then parse_session accepts either an object keyed by the names in KEYS or an array of the four
 * values in KEYS order, passing each value through read_field. Any JsonReadError moves the file
 * aside and yields a default Session. Saving first creates the data directories, then writes the
 * object form with every field.
 */
#include "settings/session.hpp"

#include "fsutil/fsutil.hpp"
#include "paths/paths.hpp"
#include "settings/json_file.hpp"
#include "settings/json_reader.hpp"
#include "util/json_write.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace fenwa::settings {

namespace fs = std::filesystem;

using detail::JsonReader;

namespace {

constexpr const char* FILE_NAME = "session.json";

// This order sets the array form's element order, the index read_field switches on, and the order
// session_to_json writes.
constexpr std::array<std::string_view, 4> KEYS = {"queue_ids", "queue_index", "position_ms",
                                                  "was_playing"};

std::vector<std::int64_t> read_ids(JsonReader& r) {
    std::vector<std::int64_t> ids;
    r.begin_array("a sequence of track ids");
    while (r.next_element())
        ids.push_back(r.read_i64());
    return ids;
}

std::optional<std::uint64_t> read_index(JsonReader& r) {
    if (r.read_null())
        return std::nullopt;
    return r.read_u64();
}

void read_field(JsonReader& r, Session& s, std::size_t index) {
    switch (index) {
    case 0:
        s.queue_ids = read_ids(r);
        break;
    case 1:
        s.queue_index = read_index(r);
        break;
    case 2:
        s.position_ms = r.read_u64();
        break;
    // Index 3 only, since callers pass indexes below KEYS.size().
    default:
        s.was_playing = r.read_bool();
        break;
    }
}

Session parse_session(std::string_view text) {
    JsonReader r(text);
    r.skip_leading_marks();
    Session s;
    int c = r.peek();
    if (c == '{') {
        std::array<bool, KEYS.size()> seen{};
        r.begin_object("struct Session");
        while (r.next_member()) {
            std::string key = r.read_key();
            auto it = std::find(KEYS.begin(), KEYS.end(), key);
            // Unknown keys are skipped, so a file with extra fields still loads.
            if (it == KEYS.end()) {
                r.skip_value();
                continue;
            }
            auto index = static_cast<std::size_t>(it - KEYS.begin());
            if (seen[index])
                r.fail(fmt::format("duplicate field `{}`", key));
            seen[index] = true;
            read_field(r, s, index);
        }
        // A session has no defaults but the current entry; the first missing field in this
        // order is the one reported.
        for (std::size_t index : {0u, 2u, 3u})
            if (!seen[index])
                r.fail(fmt::format("missing field `{}`", KEYS[index]));
    } else if (c == '[') {
        r.begin_array("struct Session");
        std::size_t n = 0;
        while (r.next_element()) {
            // A fifth element fails before it is read and is reported as length 5.
            if (n == KEYS.size())
                r.fail(fmt::format("invalid length {}, expected struct Session with 4 elements",
                                   n + 1));
            read_field(r, s, n++);
        }
        // Fewer than four elements fail with the count that was found.
        if (n != KEYS.size())
            r.fail(fmt::format("invalid length {}, expected struct Session with 4 elements", n));
    } else if (c == -1) {
        r.fail("EOF while parsing a value");
    } else {
        r.fail_type("struct Session");
    }
    // Anything other than white space after the value refuses the whole file.
    r.expect_end();
    return s;
}

} // namespace

Session load_session() {
    fs::path path = paths::data_dir() / FILE_NAME;
    auto text = detail::read_json_text(path);
    // A file that is missing or can't be used as text gives the defaults without any parse.
    if (!text)
        return Session{};
    try {
        return parse_session(*text);
    } catch (const detail::JsonReadError& e) {
        // The parse failure's message, with its line and column, is logged and the file moved
        // aside before the defaults are returned.
        detail::discard_unreadable(path, e.what());
        return Session{};
    }
}

std::string session_to_json(const Session& s) {
    util::JsonWriter w(2);
    w.begin_object();
    w.key(KEYS[0]);
    w.begin_array();
    for (std::int64_t id : s.queue_ids)
        w.number(id);
    w.end_array();
    w.key(KEYS[1]);
    if (s.queue_index)
        w.number(*s.queue_index);
    else
        w.null();
    w.key(KEYS[2]);
    w.number(s.position_ms);
    w.key(KEYS[3]);
    w.boolean(s.was_playing);
    w.end_object();
    return w.take();
}

Result<void> save_session(const Session& session) {
    // The data directories are made before the write; a failure in either step is returned as an
    // AppError.
    if (auto dirs = paths::ensure_data_dirs(); !dirs)
        return std::unexpected(AppError(dirs.error()));
    fs::path path = paths::data_dir() / FILE_NAME;
    if (auto written = fsutil::write_atomic(path, session_to_json(session)); !written)
        return std::unexpected(AppError(written.error()));
    return {};
}

} // namespace fenwa::settings
