#pragma once

// Fonts by family and size. ImGui 1.86 draws crisp text only at sizes baked into its atlas, so
// every (family, size) the interface asks for is baked: a size seen for the first time is drawn
// from the nearest baked size of its family for that frame and baked before the next one.

#include "ui/toolkit/geometry.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

struct ImFont;
struct ImFontAtlas;

namespace fenwa::ui::toolkit {

enum class Family : unsigned char { Regular, Medium, Semibold };

// A size in points and a family.
struct FontId {
    float size = 14.0f;
    Family family = Family::Regular;

    static constexpr FontId regular(float size) { return {size, Family::Regular}; }
    static constexpr FontId medium(float size) { return {size, Family::Medium}; }
    static constexpr FontId semibold(float size) { return {size, Family::Semibold}; }
    constexpr bool operator==(const FontId&) const = default;
};

// The font files of the three families.
struct FontFiles {
    std::filesystem::path regular;
    std::filesystem::path medium;
    std::filesystem::path semibold;

    // Inter from the system's fonts-inter package.
    static FontFiles system_inter();
};

class Fonts {
public:
    // Sizes baked from the start: the text styles of the theme and the most common others.
    Fonts(ImFontAtlas& atlas, FontFiles files);
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The baked font for `id` and the size to draw it at (its own size once baked).
    std::pair<ImFont*, float> resolve(FontId id);
    // Width and height of `text` laid out on one line.
    Vec2 measure(std::string_view text, FontId id);
    // Height of one line.
    float line_height(FontId id);

    // Bakes the sizes asked for since the last call; true when the atlas changed (its texture
    // must then be uploaded again). Runs outside a frame.
    bool bake_pending();
    bool has_pending() const { return !pending_.empty(); }
    // The font stock widgets use: regular at 14 points.
    ImFont* default_font() const;
    // False when a font file could not be read (text then uses ImGui's built-in font).
    bool loaded() const { return loaded_; }

private:
    using Key = std::pair<Family, int>; // size in hundredths of a point
    static Key key_of(FontId id);
    void build();

    ImFontAtlas& atlas_;
    FontFiles files_;
    std::set<Key> wanted_;
    std::set<Key> pending_;
    std::map<Key, ImFont*> baked_;
    bool loaded_ = false;
};

// Text shown on one line: control characters (C0, DEL and C1) become spaces, so that a tab or a
// line break in a tag never breaks a row. Returns the text unchanged when it has none.
std::string single_line(std::string_view text);
bool needs_single_line(std::string_view text);

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::Family;
using toolkit::FontId;
} // namespace fenwa::ui
