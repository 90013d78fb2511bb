#pragma once

// An edit of song details: which fields the user changed and to what. The library stores it per
// track and lays it over the tags on every rescan, so the edit outlives the file's own tags.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace fenwa {

// A patch field with three states: absent (leave unchanged), clear (set to nothing) or a value.
template <class T> class Clearable {
public:
    // Absent.
    Clearable() = default;
    // A value.
    Clearable(T value) : state_(State::Value), value_(std::move(value)) {}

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

} // namespace fenwa
