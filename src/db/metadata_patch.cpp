/*
 * Checks, trims, merges and reads MetadataPatch edits. validate_patch applies its rules in a fixed
 * order and returns the first failure as a sentence for the user, built by message(). check_text
 * and check_number each test one field, and has_control scans code points for C0 and C1 control
 * characters. merge_patch relies on the take_if_present overloads: an optional text replaces only
 * when set, and a Clearable replaces whenever it is present, a clear included.
 * deserialize_optional_number is a hand-written reader for one JSON value that reports errors at
 * 1-based byte positions.
 */
#include "db/metadata_patch.hpp"

#include "util/unicode.hpp"

#include <fmt/format.h>

namespace fenwa::metadata {

namespace {

// The text limit is applied to the trimmed field and the lyrics limit to the untrimmed lyrics,
// both as counted by util::char_count.
constexpr std::size_t TEXT_LIMIT = 1024;
constexpr std::size_t LYRICS_LIMIT = 65536;
constexpr std::uint32_t NUMBER_MIN = 1;
constexpr std::uint32_t NUMBER_MAX = 99999;
constexpr std::uint32_t YEAR_MIN = 1000;
constexpr std::uint32_t YEAR_MAX = 9999;

bool is_control(char32_t c) {
    // Covers C0 (below 0x20, so tab and newline too), DEL and the C1 range 0x7F to 0x9F.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool has_control(std::string_view text, bool allow_line_breaks) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = util::next_code_point(text, pos);
        // A position where next_code_point yields nothing is not treated as a control character.
        if (!c || !is_control(*c))
            continue;
        // Tab, LF and CR pass only when line breaks are allowed, which validate_patch asks for
        // with lyrics alone.
        if (allow_line_breaks && (*c == U'\t' || *c == U'\n' || *c == U'\r'))
            continue;
        return true;
    }
    return false;
}

AppError message(std::string text) {
    return AppError::Message{std::move(text)};
}

std::optional<AppError> check_text(const std::optional<std::string>& field, const char* label) {
    if (!field)
        return std::nullopt;
    // Length is measured on the trimmed text, but the control scan below runs on the untrimmed
    // field, so a trailing newline in a title still fails.
    if (util::char_count(util::trim(*field)) > TEXT_LIMIT)
        return message(fmt::format("{} must be at most {} characters.", label, TEXT_LIMIT));
    if (has_control(*field, false))
        return message(fmt::format("{} contains an unsupported control character.", label));
    return std::nullopt;
}

std::optional<AppError> check_number(const Clearable<std::uint32_t>& field, const char* label) {
    // Absent and clear both pass, and only a value is range checked: 0 and 100000 fail, while 1
    // and 99999 pass.
    if (field.has_value() && (field.value() < NUMBER_MIN || field.value() > NUMBER_MAX))
        return message(fmt::format("{} must be between 1 and 99999, or empty.", label));
    return std::nullopt;
}

template <class T> void take_if_present(std::optional<T>& stored, const std::optional<T>& newer) {
    // An empty string is still a set optional, so it replaces the stored text.
    if (newer)
        stored = newer;
}

template <class T> void take_if_present(Clearable<T>& stored, const Clearable<T>& newer) {
    // is_present is true for a clear too, so a clear in `newer` wipes a stored value.
    if (newer.is_present())
        stored = newer;
}

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string at_column(std::string_view what, std::size_t pos) {
    // pos is 0-based, so pos 0 is reported as "byte 1".
    return fmt::format("{} at byte {}", what, pos + 1);
}

} // namespace

MetadataPatch trim_patch(const MetadataPatch& patch) {
    // The loop runs over pointers to the copy's five text fields, so each one is trimmed in place.
    MetadataPatch out = patch;
    for (std::optional<std::string>* field :
         {&out.title, &out.artist, &out.album, &out.album_artist, &out.genre}) {
        if (*field)
            **field = std::string(util::trim(**field));
    }
    if (out.lyrics.has_value()) {
        std::string trimmed(util::trim(out.lyrics.value()));
        // Lyrics that are only white space become a clear, while text fields that are only white
        // space stay present as empty strings.
        out.lyrics = trimmed.empty() ? Clearable<std::string>::cleared()
                                     : Clearable<std::string>(std::move(trimmed));
    }
    return out;
}

bool patch_is_empty(const MetadataPatch& patch) {
    return !patch.title && !patch.artist && !patch.album && !patch.album_artist && !patch.genre &&
           patch.year.is_absent() && patch.track_number.is_absent() &&
           patch.disc_number.is_absent() && patch.lyrics.is_absent();
}

Result<void> validate_patch(const MetadataPatch& patch) {
    const std::pair<const std::optional<std::string>*, const char*> texts[] = {
        {&patch.title, "Song title"},          {&patch.artist, "Artist"}, {&patch.album, "Album"},
        {&patch.album_artist, "Album artist"}, {&patch.genre, "Genre"},
    };
    for (auto [field, label] : texts)
        if (auto failure = check_text(*field, label))
            return std::unexpected(std::move(*failure));

    // This runs after check_text, so an overlong blank-padded title reports its length first. An
    // absent title passes, and a present one that trims to nothing is refused.
    if (patch.title && util::trim(*patch.title).empty())
        return std::unexpected(message("Enter a song title before saving."));
    if (auto failure = check_number(patch.track_number, "Track number"))
        return std::unexpected(std::move(*failure));
    if (auto failure = check_number(patch.disc_number, "Disc number"))
        return std::unexpected(std::move(*failure));
    // A clear passes; 999 and 10000 fail, while 1000 and 9999 pass.
    if (patch.year.has_value() && (patch.year.value() < YEAR_MIN || patch.year.value() > YEAR_MAX))
        return std::unexpected(message("Year must contain four digits, or be empty."));

    if (patch.lyrics.has_value()) {
        const std::string& lyrics = patch.lyrics.value();
        if (util::char_count(lyrics) > LYRICS_LIMIT)
            return std::unexpected(
                message(fmt::format("Lyrics must be at most {} characters.", LYRICS_LIMIT)));
        if (has_control(lyrics, true))
            return std::unexpected(message("Lyrics contain an unsupported control character."));
    }
    return {};
}

void merge_patch(MetadataPatch& stored, const MetadataPatch& newer) {
    take_if_present(stored.title, newer.title);
    take_if_present(stored.artist, newer.artist);
    take_if_present(stored.album, newer.album);
    take_if_present(stored.album_artist, newer.album_artist);
    take_if_present(stored.genre, newer.genre);
    take_if_present(stored.year, newer.year);
    take_if_present(stored.track_number, newer.track_number);
    take_if_present(stored.disc_number, newer.disc_number);
    take_if_present(stored.lyrics, newer.lyrics);
}

std::expected<Clearable<std::uint32_t>, std::string>
deserialize_optional_number(std::string_view json, std::size_t& pos) {
    // Only space, tab, LF and CR are skipped, as JSON defines white space.
    while (pos < json.size() && is_json_space(json[pos]))
        ++pos;
    if (pos >= json.size())
        return std::unexpected(at_column(
            "expected null or an unsigned 32-bit integer, found the end of the text", pos));
    if (json[pos] == 'n') {
        // substr clamps at the end of the text, so a trailing "nul" yields "nul" and is refused.
        if (json.substr(pos, 4) != "null")
            return std::unexpected(at_column("expected null", pos));
        pos += 4;
        return Clearable<std::uint32_t>::cleared();
    }
    const std::size_t start = pos;
    if (json[pos] < '0' || json[pos] > '9')
        return std::unexpected(at_column("expected null or an unsigned 32-bit integer", pos));
    // JSON allows no leading zeros: "0" stands alone.
    std::uint64_t value = 0;
    // A leading '0' is consumed alone: for "007", pos stops after the first '0' and the next check
    // rejects the following '7', reporting the error at start.
    if (json[pos] == '0') {
        ++pos;
    } else {
        while (pos < json.size() && json[pos] >= '0' && json[pos] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(json[pos] - '0');
            // The test runs after each digit. The value was at most 0xFFFFFFFF before the step, so
            // value * 10 + 9 still fits in 64 bits; "4294967296" fails on its last digit.
            if (value > 0xFFFF'FFFFull)
                return std::unexpected(
                    at_column("number out of range for an unsigned 32-bit integer", start));
            ++pos;
        }
    }
    // A '-' was already refused as a non-digit. Any other following character, such as ',' or '}',
    // is left in place with pos pointing at it for the caller.
    if (pos < json.size() && (json[pos] == '.' || json[pos] == 'e' || json[pos] == 'E' ||
                              (json[pos] >= '0' && json[pos] <= '9')))
        return std::unexpected(
            at_column("expected an unsigned 32-bit integer without fraction or exponent", start));
    // 0 is returned as a value here; the 1 to 99999 rule belongs to validate_patch.
    return Clearable<std::uint32_t>(static_cast<std::uint32_t>(value));
}

} // namespace fenwa::metadata
