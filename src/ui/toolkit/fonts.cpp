/*
 * Keeps font faces baked into one ImGui atlas, keyed by family and size in hundredths of a pixel.
 * A lookup for a size not yet baked queues it and, for now, returns the nearest baked size of the
 * same family with the requested size to scale to. bake_pending moves the queue into the wanted
 * set and rebuilds the whole atlas, which replaces every ImFont pointer handed out before. When
 * any of the three files cannot be read, every key maps to ImGui's built-in font. Also blanks
 * control characters in text meant for one line.
 */
#include "ui/toolkit/fonts.hpp"

#include "util/log.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cfloat>
#include <cmath>
#include <fstream>

namespace fenwa::ui::toolkit {

namespace {

constexpr const char* TARGET = "fenwa_music::ui::toolkit";

// Latin with its extensions, Greek, Cyrillic, General Punctuation (the ellipsis, dashes,
// quotes), currency signs and the replacement character.
const ImWchar GLYPH_RANGES[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF, 0x2000,
    0x206F, 0x20A0, 0x20CF, 0x2190, 0x2199, 0xFFFD, 0xFFFD, 0,
};

// Baked in all three families from the start, so these sizes never cause a rebuild.
constexpr float INITIAL_SIZES[] = {12.0f, 13.0f, 13.5f, 14.0f, 20.0f};

// Only checks that the file opens, not that it holds a usable font.
bool readable(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return f.good();
}

} // namespace

FontFiles FontFiles::system_inter() {
    const std::filesystem::path dir = "/usr/share/fonts/opentype/inter";
    return {dir / "Inter-Regular.otf", dir / "Inter-Medium.otf", dir / "Inter-SemiBold.otf"};
}

Fonts::Fonts(ImFontAtlas& atlas, FontFiles files) : atlas_(atlas), files_(std::move(files)) {
    loaded_ = readable(files_.regular) && readable(files_.medium) && readable(files_.semibold);
    if (!loaded_)
        FENWA_WARN(TARGET, "the interface fonts could not be read; using the built-in font",
                   log::text("path", files_.regular.string()));
    // Regular 14 first: the atlas's first font is what stock widgets use.
    wanted_.insert(key_of(FontId::regular(14.0f)));
    for (float s : INITIAL_SIZES)
        for (Family f : {Family::Regular, Family::Medium, Family::Semibold})
            wanted_.insert(key_of({s, f}));
    build();
}

// Non-finite sizes become 14, others clamp to 4..200, then round to hundredths: 13.504 becomes
// 1350, so 13.5 and 13.504 share one key.
Fonts::Key Fonts::key_of(FontId id) {
    float size = std::isfinite(id.size) ? std::clamp(id.size, 4.0f, 200.0f) : 14.0f;
    return {id.family, static_cast<int>(std::lround(size * 100.0f))};
}

void Fonts::build() {
    // Clearing the atlas invalidates every font pointer, so baked_ is refilled from scratch.
    atlas_.Clear();
    baked_.clear();
    atlas_.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas_.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    if (!loaded_) {
        ImFont* f = atlas_.AddFontDefault();
        for (const Key& k : wanted_)
            baked_[k] = f;
        atlas_.Build();
        return;
    }
    // Any family but Medium or Semibold reads the regular file.
    auto add = [&](const Key& k) {
        const std::filesystem::path& path = k.first == Family::Medium     ? files_.medium
                                            : k.first == Family::Semibold ? files_.semibold
                                                                          : files_.regular;
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.PixelSnapH = false;
        baked_[k] = atlas_.AddFontFromFileTTF(path.c_str(), static_cast<float>(k.second) / 100.0f,
                                              &cfg, GLYPH_RANGES);
    };
    // The wanted set's iteration order is not relied on: regular 14 is added explicitly first and
    // skipped in the loop.
    const Key first = key_of(FontId::regular(14.0f));
    add(first);
    for (const Key& k : wanted_)
        if (k != first)
            add(k);
    atlas_.Build();
}

std::pair<ImFont*, float> Fonts::resolve(FontId id) {
    Key k = key_of(id);
    float size = static_cast<float>(k.second) / 100.0f;
    if (auto it = baked_.find(k); it != baked_.end())
        return {it->second, size};
    // The returned size is always the requested one, so the nearer baked font found below is drawn
    // scaled to it.
    if (!wanted_.contains(k))
        pending_.insert(k);
    // The nearest baked size of the family, scaled, until the next bake.
    ImFont* best = nullptr;
    int best_diff = INT32_MAX;
    for (const auto& [bk, font] : baked_) {
        if (bk.first != k.first)
            continue;
        // Asking for Regular 15 with 14 and 20 baked gives diffs 100 and 500, so the 14 font is
        // used, scaled to 15.
        int diff = std::abs(bk.second - k.second);
        if (diff < best_diff) {
            best_diff = diff;
            best = font;
        }
    }
    // With no baked font of that family, falls back to regular 14, which may itself be null.
    return {best ? best : default_font(), size};
}

Vec2 Fonts::measure(std::string_view text, FontId id) {
    auto [font, size] = resolve(id);
    // Empty text measures zero wide but one line tall; with no font at all it measures zero.
    if (!font || text.empty())
        return {0.0f, font ? size : 0.0f};
    ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {s.x, s.y};
}

float Fonts::line_height(FontId id) {
    auto [font, size] = resolve(id);
    (void)font;
    return size;
}

// Returns whether the atlas was rebuilt, which prepare_frame uses to reset the default font and
// texture.
bool Fonts::bake_pending() {
    if (pending_.empty())
        return false;
    wanted_.insert(pending_.begin(), pending_.end());
    pending_.clear();
    build();
    return true;
}

ImFont* Fonts::default_font() const {
    auto it = baked_.find(key_of(FontId::regular(14.0f)));
    return it != baked_.end() ? it->second : nullptr;
}

// Reports whether single_line would change the text: C0 controls, DEL, or a UTF-8 encoded C1
// control.
bool needs_single_line(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // C1 controls are U+0080..U+009F: 0xC2 0x80..0x9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            auto n = static_cast<unsigned char>(text[i + 1]);
            if (n >= 0x80 && n <= 0x9F)
                return true;
        }
    }
    return false;
}

std::string single_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out.push_back(' ');
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // Both bytes of a C1 control become one space; other multibyte sequences are copied
            // byte by byte.
            out.push_back(' ');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace fenwa::ui::toolkit
