#pragma once

// An edit of song details: which fields the user changed and to what. The library stores it per
// track and lays it over the tags on every rescan, so the edit outlives the file's own tags.

#include "error/error.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace fenwa {

// A patch field with three states: absent (leave unchanged), clear (set to nothing) or a value.
template <class T> class Clearable {
public:
    // Absent.
    Clearable() = default;
    // A value; anything T is built from (a string literal for a text) will do.
    template <class U = T>
    requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, Clearable>)
        Clearable(U&& value)
        : state_(State::Value), value_(T(std::forward<U>(value))) {}

    static Clearable cleared() {
        Clearable c;
        c.state_ = State::Clear;
        return c;
    }

    bool is_absent() const { return state_ == State::Absent; }
    bool is_clear() const { return state_ == State::Clear; }
    bool has_value() const { return state_ == State::Value; }
    bool is_present() const { return state_ != State::Absent; }

    // Only meaningful when has_value().
    const T& value() const { return *value_; }
    T& value() { return *value_; }

    // What a present field writes: the value, or nothing for a clear.
    const std::optional<T>& as_optional() const { return value_; }

    bool operator==(const Clearable&) const = default;

private:
    enum class State : std::uint8_t { Absent, Clear, Value };
    State state_ = State::Absent;
    std::optional<T> value_;
};

// The five text fields have no clear state: an emptied text is carried as empty text.
struct MetadataPatch {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> album_artist;
    std::optional<std::string> genre;
    Clearable<std::uint32_t> year;
    Clearable<std::uint32_t> track_number;
    Clearable<std::uint32_t> disc_number;
    Clearable<std::string> lyrics;

    bool operator==(const MetadataPatch&) const = default;
};

// The preparation of an edit for saving. The library's save path calls these, so they sit with
// the patch type in the library group rather than with the tag reader.
namespace metadata {

// Text fields lose surrounding white space (and stay present when nothing remains); lyrics are
// trimmed as a whole and become a clear when nothing remains; numbers are copied.
MetadataPatch trim_patch(const MetadataPatch& patch);

// True when all nine fields are absent; a clear counts as present.
bool patch_is_empty(const MetadataPatch& patch);

// Nothing when the patch may be saved, otherwise the first failing rule's sentence for the user.
Result<void> validate_patch(const MetadataPatch& patch);

// Every field present in `newer` (a clear included) replaces the one in `stored`.
void merge_patch(MetadataPatch& stored, const MetadataPatch& newer);

// The reader step for the year, track-number and disc-number members of a stored patch, called
// once the member's key and colon have been read: skips JSON white space at `pos`, then reads
// null (a clear) or an unsigned integer that fits in 32 bits, and moves `pos` past it. Anything
// else gives the reader's error text.
std::expected<Clearable<std::uint32_t>, std::string>
deserialize_optional_number(std::string_view json, std::size_t& pos);

} // namespace metadata

} // namespace fenwa
