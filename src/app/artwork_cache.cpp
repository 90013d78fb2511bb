/*
 * Feeds cover pictures from the artwork worker into toolkit textures each frame, and keeps the
 * accent colour of the playing song's cover. The state all lives in `App`: the texture map,
 * `artwork_lru` (a vector with the most recently used key at the back), the keys in flight, the
 * keys that failed, and the accent colours by key. `update_artwork_textures` first takes results,
 * then sends the new requests, then evicts down to the bound. A failed key is never asked for
 * again until `forget_artwork_display` clears the failed set.
 */
#include "app/artwork_cache.hpp"

#include "app/app.hpp"
#include "visual/visual.hpp"

#include <algorithm>

namespace fenwa::app {

namespace {

constexpr std::size_t HASH_CHARS = 32;

bool lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Erasing every copy before pushing keeps each key in the list once and moves it to the most
// recently used end. The cost is linear in the list length.
void touch(App& app, const std::string& key) {
    std::erase(app.artwork_lru, key);
    app.artwork_lru.push_back(key);
}

// The worker is gone (its thread ended or never answers again): nothing in flight will arrive,
// so nothing may keep the frame repainting for it.
void drop_worker(App& app) {
    FENWA_WARN(LOG_TARGET, "artwork worker stopped; covers are no longer loaded");
    app.artwork_worker.reset();
    // Clearing the in-flight set matters because `update_artwork_textures` keeps asking for
    // repaints while that set is non-empty.
    app.artwork_in_flight.clear();
}

// The accent is always made fully opaque, since only its RGB comes from the picture.
std::optional<Rgba8> opaque_accent(const DecodedPicture& picture) {
    auto rgb = visual::accent_colour(picture.rgba, picture.width, picture.height);
    if (!rgb)
        return std::nullopt;
    return Rgba8{rgb->r, rgb->g, rgb->b, 255};
}

void take_result(App& app, ArtworkResult result) {
    const std::string& key = result.hash;
    // The key leaves the in-flight set before any check, so a failed decode or a failed texture
    // also ends the wait.
    app.artwork_in_flight.erase(key);
    const auto& picture = result.picture;
    // A valid picture has four bytes per pixel. A 4×2 picture must carry exactly 32 bytes; a
    // picture that is missing or the wrong size marks the key as failed.
    if (!picture || picture->rgba.size() != std::size_t{picture->width} * picture->height * 4) {
        app.artwork_failed.insert(key);
        return;
    }
    auto accent = opaque_accent(*picture);
    // When the song's cover was already current before its picture arrived, its accent is filled
    // in here.
    if (app.cover_key == key)
        app.cover_accent = accent;
    if (accent)
        app.accent_cache[key] = *accent;
    else
        app.accent_cache.erase(key);
    auto texture = app.textures->create(key, picture->width, picture->height, picture->rgba);
    if (!texture) {
        // Asking again would only fail again every frame.
        app.artwork_failed.insert(key);
        return;
    }
    touch(app, key);
    // When the key is already mapped, the old texture is freed before it is overwritten, so none
    // leaks.
    auto [it, inserted] = app.artwork_textures.try_emplace(key, *texture);
    if (!inserted) {
        app.textures->free(it->second);
        it->second = *texture;
    }
}

// False when the worker has gone.
bool take_results(App& app) {
    // At most `ARTWORK_RESULTS_PER_FRAME` results are taken per call. An empty channel ends the
    // loop for this frame; only a closed one reports the worker gone.
    for (std::size_t i = 0; i < ARTWORK_RESULTS_PER_FRAME; ++i) {
        auto result = app.artwork_worker->results.try_recv();
        if (!result) {
            if (result.error() == util::RecvError::Closed)
                return false;
            break;
        }
        take_result(app, std::move(*result));
    }
    return true;
}

// False when the worker has gone.
bool send_requests(App& app) {
    std::vector<std::string> wanted = app.textures->take_artwork_requests();
    // The playing song's cover is always wanted, even when the UI did not draw it this frame.
    if (app.now_playing)
        if (auto key = artwork_key(*app.now_playing))
            wanted.push_back(std::move(*key));
    for (auto& key : wanted) {
        if (!is_artwork_hash(key))
            continue;
        if (app.artwork_textures.contains(key)) {
            // A cover that is already loaded only moves to the recent end of the use order.
            touch(app, key);
            continue;
        }
        if (app.artwork_in_flight.contains(key) || app.artwork_failed.contains(key))
            continue;
        auto sent = app.artwork_worker->requests.try_send(key);
        if (sent) {
            app.artwork_in_flight.insert(std::move(key));
        } else if (sent.error() == util::SendError::Closed) {
            return false;
        }
        // A full channel drops the key; the UI asks again while it still shows the cover.
    }
    return true;
}

void evict(App& app) {
    // The oldest key is at the front. The check on an empty list stops the loop if the map ever
    // holds more textures than the list has keys. The key's accent goes with its texture.
    while (app.artwork_textures.size() > ARTWORK_TEXTURES_MAX && !app.artwork_lru.empty()) {
        std::string key = std::move(app.artwork_lru.front());
        app.artwork_lru.erase(app.artwork_lru.begin());
        if (auto it = app.artwork_textures.find(key); it != app.artwork_textures.end()) {
            app.textures->free(it->second);
            app.artwork_textures.erase(it);
        }
        app.accent_cache.erase(key);
    }
}

} // namespace

bool is_artwork_hash(std::string_view text) {
    return text.size() == HASH_CHARS && std::all_of(text.begin(), text.end(), lower_hex);
}

std::optional<std::string> artwork_key(const db::Track& track) {
    if (track.artwork_hash && is_artwork_hash(*track.artwork_hash))
        return track.artwork_hash;
    return std::nullopt;
}

// A song with no valid key clears both fields. The same key keeps the current accent, which
// `take_result` may have filled in. A new key takes the cached colour, or none until its picture
// is decoded.
void update_cover_accent(App& app) {
    std::optional<std::string> key;
    if (app.now_playing)
        key = artwork_key(*app.now_playing);
    if (!key) {
        if (app.cover_key) {
            app.cover_key.reset();
            app.cover_accent.reset();
        }
        return;
    }
    if (key == app.cover_key)
        return;
    auto it = app.accent_cache.find(*key);
    app.cover_accent =
        it != app.accent_cache.end() ? std::optional<Rgba8>(it->second) : std::nullopt;
    app.cover_key = std::move(key);
}

void update_artwork_textures(App& app, host::Context& ctx) {
    if (!app.artwork_worker)
        return;
    // Results are taken before requests are sent, so a cover that just arrived is found in the map
    // and is not asked for again. Eviction still runs when the worker has gone.
    if (!take_results(app) || !send_requests(app)) {
        drop_worker(app);
        evict(app);
        return;
    }
    evict(app);
    // Repainting keeps frames coming while a decode is pending, so its result is picked up even
    // without input.
    if (!app.artwork_in_flight.empty())
        ctx.request_repaint_after(ARTWORK_REPAINT);
}

void forget_artwork_display(App& app) {
    // Pictures still being decoded are kept in flight, so they come back into the map when they
    // arrive. Clearing the failed set lets earlier failures be asked for again.
    for (const auto& [key, texture] : app.artwork_textures)
        app.textures->free(texture);
    app.artwork_textures.clear();
    app.accent_cache.clear();
    app.artwork_lru.clear();
    app.artwork_failed.clear();
    app.cover_key.reset();
}

} // namespace fenwa::app
