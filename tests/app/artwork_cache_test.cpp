/*
 * Exercises four pieces against fake and real parts of test::AppRig: the artwork texture cache,
 * the real artwork worker thread, the download folder picker and palette song search.
 * update_artwork_textures is driven by filling the fake store's requests with the keys on screen;
 * sent reads what reached the worker, and answer posts decoded results. The cache keeps in-flight,
 * failed and shown keys apart, so a key is not sent again while it is in any of them. It turns at
 * most eight results into textures per update, frees least recently used textures beyond 96, and
 * asks for a 16 ms repaint while a request is in flight.
 */
#include "app/artwork_cache.hpp"

#include "app/app.hpp"
#include "app/reloads.hpp"
#include "app/worker_threads.hpp"
#include "artwork/artwork.hpp"
#include "support/app_rig.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

namespace fenwa {
namespace {

using namespace std::chrono_literals;

// The key of cover number `n`: 32 lower-case hex characters.
std::string key(unsigned n) {
    // %032x pads n with zeros to 32 digits, so key(0) is 32 zeros.
    char text[33];
    std::snprintf(text, sizeof text, "%032x", n);
    return text;
}

// A 2x2 picture in one colour. Red defaults to 200 against 40 for green and blue, so the cover's
// accent comes out redder than green.
app::ArtworkResult decoded(const std::string& k, std::uint8_t red = 200) {
    app::DecodedPicture p{2, 2, {}};
    for (int i = 0; i < 4; ++i)
        p.rgba.insert(p.rgba.end(), {red, 40, 40, 255});
    return app::ArtworkResult{k, std::move(p)};
}

class ArtworkCacheTest : public ::testing::Test {
public:
    // Starts the fake worker and hands its channels to the app.
    void SetUp() override {
        rig.start();
        auto channels = rig.artwork->start({});
        ASSERT_TRUE(channels.has_value());
        app().artwork_worker = std::move(*channels);
    }
    app::App& app() { return *rig.app; }
    void update() {
        // Reset first, so each update's own repaint request, or its absence, can be checked.
        rig.ctx.repaint.reset();
        app::update_artwork_textures(app(), rig.ctx);
    }
    void answer(app::ArtworkResult result) {
        ASSERT_TRUE(rig.artwork->results.try_send(std::move(result)).has_value());
    }
    // Keys the worker was sent, in order.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto k = rig.artwork->requests.try_recv())
            out.push_back(*k);
        return out;
    }

    test::AppRig rig;
};

// Eight results become textures in the first update and the other four in the next, in arrival
// order, and none are freed.
TEST_F(ArtworkCacheTest, TwelveResultsBecomeEightTexturesThenFour) {
    for (unsigned i = 0; i < 12; ++i)
        answer(decoded(key(i)));
    update();
    EXPECT_EQ(app().artwork_textures.size(), 8u);
    EXPECT_EQ(rig.textures->names.front(), key(0));
    update();
    EXPECT_EQ(app().artwork_textures.size(), 12u);
    EXPECT_EQ(rig.textures->names.back(), key(11));
    EXPECT_TRUE(rig.textures->freed.empty());
}

TEST_F(ArtworkCacheTest, AFailedKeyIsNeverSentAgain) {
    rig.textures->requests = {key(1)};
    update();
    EXPECT_EQ(sent(), std::vector{key(1)});
    // A key in flight asks for a repaint in 16 ms to pick up the answer.
    EXPECT_EQ(rig.ctx.repaint, 16ms);
    // A result with no picture marks the key as failed.
    answer(app::ArtworkResult{key(1), std::nullopt});
    update();
    EXPECT_TRUE(app().artwork_failed.contains(key(1)));
    EXPECT_TRUE(app().artwork_in_flight.empty());
    EXPECT_FALSE(rig.ctx.repaint.has_value());
    for (int frame = 0; frame < 3; ++frame) {
        rig.textures->requests = {key(1)};
        update();
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(app().artwork_textures.empty());
}

// A key repeated in one frame, a key in flight and a key already shown are each sent only once.
TEST_F(ArtworkCacheTest, AKeyInFlightOrShownIsNotSentTwice) {
    rig.textures->requests = {key(1), key(1), key(2)};
    update();
    EXPECT_EQ(sent(), (std::vector{key(1), key(2)}));
    rig.textures->requests = {key(1)};
    update();
    EXPECT_TRUE(sent().empty());
    answer(decoded(key(1)));
    update();
    rig.textures->requests = {key(1)};
    update();
    EXPECT_TRUE(sent().empty());
}

// Loads 120 covers with cover 0 on screen every frame. The cap of 96 means 24 are freed, and the
// app's texture count matches the fake store's after every step.
TEST_F(ArtworkCacheTest, EvictionKeepsNinetySixAndFreesTheLeastRecentlyUsedFirst) {
    for (unsigned i = 0; i < 120; ++i) {
        // Cover 0 stays on screen all along, so it is used every frame.
        rig.textures->requests = {key(0), key(i)};
        update();
        for (const auto& k : sent())
            answer(decoded(k));
        update();
        EXPECT_LE(app().artwork_textures.size(), 96u);
        EXPECT_EQ(rig.textures->live(), app().artwork_textures.size());
    }
    EXPECT_EQ(app().artwork_textures.size(), 96u);
    ASSERT_EQ(rig.textures->freed.size(), 24u);
    // Cover 1 was the oldest unused one, so it went first; cover 0 survived.
    EXPECT_EQ(rig.textures->freed.front(), 2u);
    EXPECT_TRUE(app().artwork_textures.contains(key(0)));
    EXPECT_FALSE(app().artwork_textures.contains(key(1)));
    // The accent cache stays within the same bound.
    EXPECT_LE(app().accent_cache.size(), 96u);
}

// The second picture of key 3 gets texture id 2 and frees id 1, and the key appears only once in
// the LRU list.
TEST_F(ArtworkCacheTest, ANewerPictureOfAKeyReplacesAndFreesTheOld) {
    answer(decoded(key(3), 10));
    update();
    answer(decoded(key(3), 250));
    update();
    EXPECT_EQ(app().artwork_textures.size(), 1u);
    EXPECT_EQ(rig.textures->freed, std::vector<std::uint64_t>{1});
    EXPECT_EQ(app().artwork_textures.at(key(3)).id, 2u);
    EXPECT_EQ(std::count(app().artwork_lru.begin(), app().artwork_lru.end(), key(3)), 1);
}

TEST_F(ArtworkCacheTest, ThePlayingCoverIsAskedForAndGivesTheAccent) {
    db::Track playing;
    playing.id = 1;
    playing.artwork_hash = key(7);
    app().now_playing = playing;
    // Records the playing track's artwork hash as cover_key; the accent stays empty until the
    // decoded picture arrives.
    app::update_cover_accent(app());
    EXPECT_EQ(app().cover_key, key(7));
    EXPECT_FALSE(app().cover_accent.has_value());
    update();
    EXPECT_EQ(sent(), std::vector{key(7)});
    answer(decoded(key(7)));
    update();
    ASSERT_TRUE(app().cover_accent.has_value());
    EXPECT_EQ(app().cover_accent->a, 255);
    EXPECT_GT(app().cover_accent->r, app().cover_accent->g);

    // Another song with the same cover takes the cached colour at once; no cover clears it.
    app().cover_key.reset();
    app().cover_accent.reset();
    app::update_cover_accent(app());
    EXPECT_TRUE(app().cover_accent.has_value());
    app().now_playing->artwork_hash.reset();
    app::update_cover_accent(app());
    EXPECT_FALSE(app().cover_key.has_value());
    EXPECT_FALSE(app().cover_accent.has_value());
}

TEST_F(ArtworkCacheTest, AHashThatIsNotThirtyTwoLowerCaseHexIsNoArtwork) {
    // Upper case, 31 or 33 characters, non-hex characters and the empty string are each refused
    // before any request.
    const std::string bad[] = {
        "0123456789ABCDEF0123456789ABCDEF",
        "0123456789abcdef0123456789abcde",
        "0123456789abcdef0123456789abcdef0",
        "../../../../etc/passwd0123456789",
        "",
    };
    db::Track playing;
    playing.id = 1;
    app().now_playing = playing;
    for (const auto& h : bad) {
        app().now_playing->artwork_hash = h;
        app::update_cover_accent(app());
        EXPECT_FALSE(app().cover_key.has_value()) << h;
        rig.textures->requests = {h};
        update();
        EXPECT_TRUE(sent().empty()) << h;
        EXPECT_FALSE(app::is_artwork_hash(h)) << h;
    }
    // 0xabcdef pads to a valid 32-digit lower-case key.
    EXPECT_TRUE(app::is_artwork_hash(key(0xabcdef)));
}

// Emptying both channel ends makes the app drop the worker, forget its in-flight keys and stop
// repainting; later requests send nothing.
TEST_F(ArtworkCacheTest, ADeadWorkerIsDroppedAndStopsTheRepaints) {
    rig.textures->requests = {key(1), key(2)};
    update();
    EXPECT_EQ(rig.ctx.repaint, 16ms);
    EXPECT_EQ(app().artwork_in_flight.size(), 2u);
    // The worker's thread ends: both of its channel ends go.
    rig.artwork->results = {};
    rig.artwork->requests = {};
    update();
    EXPECT_FALSE(app().artwork_worker.has_value());
    EXPECT_TRUE(app().artwork_in_flight.empty());
    EXPECT_FALSE(rig.ctx.repaint.has_value());
    rig.textures->requests = {key(3)};
    update();
    EXPECT_FALSE(rig.ctx.repaint.has_value());
}

TEST_F(ArtworkCacheTest, WithoutAWorkerNothingHappens) {
    app().artwork_worker.reset();
    rig.textures->requests = {key(1)};
    update();
    EXPECT_TRUE(app().artwork_in_flight.empty());
    EXPECT_TRUE(app().artwork_textures.empty());
    EXPECT_FALSE(rig.ctx.repaint.has_value());
}

// The worker thread against a real artwork folder.
class ArtworkWorkerTest : public ::testing::Test {
public:
    // A stored picture made from a PNG that ffmpeg draws now.
    std::string stored_cover() {
        // ffmpeg draws a red 64x64 PNG, which store_embedded saves into the artwork folder; its
        // hash is returned, or an empty string on failure.
        auto png = data / "cover.png";
        std::string command =
            "ffmpeg -v error -y -f lavfi -i color=c=red:s=64x64 -frames:v 1 '" + png.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(png, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto hash = artwork::store_embedded(bytes);
        EXPECT_TRUE(hash.has_value());
        return hash.value_or("");
    }

    test::DataDir data;
};

// The worker answers with the full picture, 360 wide here. When the full file is gone it falls
// back to the 80x80 thumbnail, and when both are gone it sends no picture.
TEST_F(ArtworkWorkerTest, AnswersWithTheLargePictureTheSmallOneOrNone) {
    const std::string hash = stored_cover();
    auto [req_tx, req_rx] = util::make_channel<std::string>(std::size_t{96});
    auto [res_tx, res_rx] = util::make_channel<app::ArtworkResult>(std::size_t{96});
    std::atomic<int> wakes{0};
    // The thread owns the result sender and the request receiver, and the wake callback counts
    // each call.
    std::thread worker([&, results = std::move(res_tx), requests = std::move(req_rx)]() mutable {
        app::artwork_worker(std::move(results), std::move(requests), [&] { ++wakes; });
    });

    ASSERT_TRUE(req_tx.send(hash).has_value());
    auto full = res_rx.recv();
    ASSERT_TRUE(full && full->picture);
    EXPECT_EQ(full->hash, hash);
    EXPECT_EQ(full->picture->width, 360u);

    std::filesystem::remove(artwork::full_path(hash));
    ASSERT_TRUE(req_tx.send(hash).has_value());
    auto small = res_rx.recv();
    ASSERT_TRUE(small && small->picture);
    EXPECT_EQ(small->picture->width, 80u);
    EXPECT_EQ(small->picture->rgba.size(), 80u * 80u * 4u);

    std::filesystem::remove(artwork::thumbnail_path(hash));
    ASSERT_TRUE(req_tx.send(hash).has_value());
    auto none = res_rx.recv();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->picture.has_value());

    // The application going away ends the worker.
    req_tx = {};
    worker.join();
    // One wake for each of the three answers.
    EXPECT_EQ(wakes.load(), 3);
}

// For both a chosen folder and a cancelled dialog, the picker passes its title and start folder to
// the dialog, sends the answer unchanged and wakes once.
TEST(DownloadFolderPicker, SendsTheChoiceOrNothingAndWakes) {
    struct Case {
        std::optional<std::filesystem::path> chosen;
    };
    for (const Case& k : {Case{"/music/new"}, Case{std::nullopt}}) {
        auto [tx, rx] = util::make_channel<std::optional<std::filesystem::path>>(std::size_t{1});
        int wakes = 0;
        std::string title;
        std::filesystem::path start;
        app::download_folder_picker([&] { ++wakes; }, std::move(tx), "/music/old",
                                    [&](const std::string& t, const std::filesystem::path& s) {
                                        title = t;
                                        start = s;
                                        return k.chosen;
                                    });
        auto answer = rx.try_recv();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, k.chosen);
        EXPECT_EQ(title, "Save YouTube audio to\u2026");
        EXPECT_EQ(start, "/music/old");
        EXPECT_EQ(wakes, 1);
    }
    // Nobody listening any more: the answer is dropped, the wake still comes.
    auto [tx, rx] = util::make_channel<std::optional<std::filesystem::path>>(std::size_t{1});
    // Dropping the receiver leaves the send with nobody to take it.
    rx = {};
    int wakes = 0;
    app::download_folder_picker([&] { ++wakes; }, std::move(tx), {},
                                [](const std::string&, const std::filesystem::path&) {
                                    return std::optional<std::filesystem::path>("/x");
                                });
    EXPECT_EQ(wakes, 1);
}

// Three songs: typing a finds Alpha and Abacus but not Beta, though Beta contains an a; ab finds
// only Abacus, and b only Beta.
class PaletteSearchTest : public ::testing::Test {
public:
    void SetUp() override {
        rig.start();
        rig.add_track(rig.data / "alpha.flac", "Alpha", "Ann", "One");
        rig.add_track(rig.data / "abacus.flac", "Abacus", "Cy", "Two");
        rig.add_track(rig.data / "beta.flac", "Beta", "Bo", "Six");
    }
    app::App& app() { return *rig.app; }
    // Sets the query, runs the search and returns the result titles as a set, so their order
    // doesn't matter.
    std::set<std::string> typed(std::string text) {
        app().ui.palette_query = std::move(text);
        app::search_palette_songs(app());
        std::set<std::string> titles;
        for (const auto& t : app().palette_results)
            titles.insert(t.title);
        return titles;
    }

    test::AppRig rig;
};

TEST_F(PaletteSearchTest, SearchesOnlyWhenTheTextChanges) {
    app().ui.palette_open = true;
    EXPECT_EQ(typed("a"), (std::set<std::string>{"Alpha", "Abacus"}));
    EXPECT_EQ(typed("ab"), (std::set<std::string>{"Abacus"}));
    // An empty query gives no results and is remembered as the last query.
    EXPECT_EQ(typed(""), (std::set<std::string>{}));
    EXPECT_EQ(app().last_palette_query, "");

    // The same text again runs no search: results made up by hand stay.
    typed("ab");
    // Cleared by hand; because the next query equals the last one, no search refills the results.
    app().palette_results.clear();
    EXPECT_EQ(typed("ab"), (std::set<std::string>{}));

    // Closing forgets; reopening with the text emptied searches nothing until typing.
    app().ui.palette_open = false;
    // While the palette is closed, both the last query and the results are forgotten.
    typed("ab");
    EXPECT_TRUE(app().last_palette_query.empty());
    EXPECT_TRUE(app().palette_results.empty());
    app().ui.palette_open = true;
    // Empty text after reopening equals the forgotten last query, so nothing is searched until b
    // is typed.
    EXPECT_EQ(typed(""), (std::set<std::string>{}));
    EXPECT_EQ(typed("b"), (std::set<std::string>{"Beta"}));
}

} // namespace
} // namespace fenwa
