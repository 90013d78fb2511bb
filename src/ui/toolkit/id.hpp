#pragma once

// Widget ids: 64-bit hashes made from texts and numbers, combined along the scope they are made
// in. The same path of salts gives the same id on every frame.

#include <cstdint>
#include <functional>
#include <string_view>

namespace fenwa::ui::toolkit {

class Id {
public:
    constexpr Id() = default;
    static constexpr Id from_raw(std::uint64_t v) { return Id(v); }

    // A root id from a text such as "queue_panel_w".
    static constexpr Id from(std::string_view text) { return Id(mix(SEED, hash_text(text))); }
    static constexpr Id from(std::uint64_t number) { return Id(mix(SEED, number)); }

    // This id combined with a salt.
    constexpr Id with(std::string_view text) const { return Id(mix(value_, hash_text(text))); }
    constexpr Id with(std::uint64_t number) const { return Id(mix(value_, number)); }
    constexpr Id with(std::int64_t number) const {
        return with(static_cast<std::uint64_t>(number));
    }
    constexpr Id with(int number) const { return with(static_cast<std::uint64_t>(number)); }
    constexpr Id with(Id other) const { return Id(mix(value_, other.value_)); }

    constexpr std::uint64_t value() const { return value_; }
    constexpr bool is_null() const { return value_ == 0; }
    constexpr auto operator<=>(const Id&) const = default;

private:
    constexpr explicit Id(std::uint64_t v) : value_(v == 0 ? 1 : v) {}

    static constexpr std::uint64_t SEED = 0x9E3779B97F4A7C15ull;
    static constexpr std::uint64_t hash_text(std::string_view text) {
        std::uint64_t h = 0xCBF29CE484222325ull; // FNV-1a
        for (char c : text) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001B3ull;
        }
        return h;
    }
    // splitmix64 finaliser over the pair, so that neighbouring numbers spread.
    static constexpr std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
        std::uint64_t z = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    std::uint64_t value_ = 0;
};

} // namespace fenwa::ui::toolkit

template <> struct std::hash<fenwa::ui::toolkit::Id> {
    std::size_t operator()(const fenwa::ui::toolkit::Id& id) const noexcept {
        return static_cast<std::size_t>(id.value());
    }
};

namespace fenwa::ui {
using toolkit::Id;
} // namespace fenwa::ui
