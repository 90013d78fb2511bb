/*
 * Checks how metadata edits are saved as JSON patches in metadata_overrides and applied to tracks:
 * merging edits, serializing them and reading stored patches back. The fixture inserts three
 * tracks and gives each a year, a track_number equal to its id and lyrics. stored reads a track's
 * patch text, and snapshot captures every track's edited columns plus the override count.
 * Comparing snapshots shows that failed, refused or empty saves leave the library untouched.
 */
#include "db/lookup.hpp"
#include "db/overrides.hpp"
#include "fixture.hpp"
#include "search/album_key.hpp"

#include <gtest/gtest.h>

namespace fenwa::test {
namespace {

using U32 = Clearable<std::uint32_t>;
using Text = Clearable<std::string>;

struct OverridesTest : LibraryFixture {
    std::vector<db::TrackId> ids;

    void SetUp() override {
        ids.push_back(insert_track("/m/a.mp3", "One", "Alpha"));
        ids.push_back(insert_track("/m/b.mp3", "Two", "Beta"));
        ids.push_back(insert_track("/m/c.mp3", "Three", "Gamma"));
        // Setting track_number to the id lets each test check that fields outside the edit stay
        // unchanged.
        must(conn.execute_batch("UPDATE tracks SET year = 1990, track_number = id, lyrics = 'la'"));
    }
    db::Track track(db::TrackId id) { return *must(db::track_by_id(conn, id)); }
    std::string stored(db::TrackId id) {
        auto stmt = must(conn.prepare("SELECT patch FROM metadata_overrides WHERE track_id = ?1"));
        must(stmt.bind_i64(1, id));
        return must(stmt.step()) ? std::string(stmt.row().text(0)) : std::string("<none>");
    }
    // quote() makes NULL, empty text and numbers distinct, so a change from NULL to '' shows up in
    // the snapshot.
    std::string snapshot() {
        auto stmt = must(conn.prepare(
            "SELECT group_concat(quote(title) || quote(artist) || quote(year) || quote(lyrics) || "
            "album_key, '|') FROM tracks"));
        must(stmt.step());
        return std::string(stmt.row().text(0)) + "#" +
               std::to_string(count("SELECT COUNT(*) FROM metadata_overrides"));
    }
};

TEST_F(OverridesTest, OneEditForSeveralTracksChangesOnlyTheEditedFields) {
    MetadataPatch edit;
    edit.album = "  Greatest Hits ";
    edit.year = 2001u;
    // ids[0] is listed twice, yet the count returned is 3: each distinct track is edited once.
    std::vector<db::TrackId> list{ids[0], ids[1], ids[0], ids[2]};
    EXPECT_EQ(must(db::save_metadata_override(conn, list, edit)), 3u);
    const char* artists[] = {"Alpha", "Beta", "Gamma"};
    const char* titles[] = {"One", "Two", "Three"};
    for (int i = 0; i < 3; ++i) {
        auto t = track(ids[i]);
        EXPECT_EQ(t.album, "Greatest Hits");
        EXPECT_EQ(t.year, 2001u);
        EXPECT_EQ(t.title, titles[i]);
        EXPECT_EQ(t.artist, artists[i]);
        EXPECT_EQ(t.track_number, static_cast<std::uint32_t>(ids[i]));
        // The album key is recomputed from the new album and each track's own artist.
        EXPECT_EQ(t.album_key, search::album_key("", artists[i], "Greatest Hits"));
        // Only the edited fields are stored, the album trimmed of its spaces.
        EXPECT_EQ(stored(ids[i]), R"({"album":"Greatest Hits","year":2001})");
    }
}

TEST_F(OverridesTest, EditsAccumulateInOneStoredPatch) {
    MetadataPatch first;
    first.title = "Intro";
    // cleared() is stored as JSON null and clears the column, unlike a field left unset.
    first.year = U32::cleared();
    first.track_number = 3u;
    must(db::save_metadata_override(conn, std::vector<db::TrackId>{ids[0]}, first));
    EXPECT_EQ(stored(ids[0]), R"({"title":"Intro","year":null,"track_number":3})");
    EXPECT_FALSE(track(ids[0]).year.has_value());

    MetadataPatch second;
    // The second edit merges into the stored patch: title is replaced, lyrics is added, and the
    // year clear and track_number from the first edit stay.
    second.title = "Outro \"live\"\n";
    second.lyrics = Text("\n \t\n"); // blank lyrics trim to a clear
    must(db::save_metadata_override(conn, std::vector<db::TrackId>{ids[0]}, second));
    EXPECT_EQ(stored(ids[0]),
              R"({"title":"Outro \"live\"","year":null,"track_number":3,"lyrics":null})");
    EXPECT_EQ(track(ids[0]).title, "Outro \"live\"");
    EXPECT_FALSE(track(ids[0]).lyrics.has_value());
    // Both saves leave a single override row for the track.
    EXPECT_EQ(count("SELECT COUNT(*) FROM metadata_overrides"), 1);
}

TEST_F(OverridesTest, TheStoredFormWritesNonAsciiAsItIsAndEscapesControls) {
    MetadataPatch patch;
    patch.artist = "Björk\x01\\";
    // An empty genre is stored as empty text, not as null.
    patch.genre = "";
    patch.disc_number = 4294967295u;
    patch.lyrics = Text("line\tone");
    EXPECT_EQ(db::patch_to_json(patch).value(),
              "{\"artist\":\"Björk\\u0001\\\\\",\"genre\":\"\",\"disc_number\":4294967295,"
              "\"lyrics\":\"line\\tone\"}");
    EXPECT_EQ(db::patch_to_json(MetadataPatch{}).value(), "{}");
    MetadataPatch bad;
    // A lone 0xFF byte is not valid UTF-8, so serialization fails.
    bad.title = "\xff";
    EXPECT_FALSE(db::patch_to_json(bad).has_value());
    EXPECT_EQ(error::user_message(db::song_details_error("boom")),
              "Could not save song details: boom");
}

TEST_F(OverridesTest, NothingToSaveTouchesNothingEvenForUnknownIds) {
    auto before = snapshot();
    std::vector<db::TrackId> unknown{404};
    // An empty patch returns 0 even for an id that does not exist, and an empty id list does the
    // same.
    EXPECT_EQ(must(db::save_metadata_override(conn, unknown, MetadataPatch{})), 0u);
    MetadataPatch edit;
    edit.title = "x";
    EXPECT_EQ(must(db::save_metadata_override(conn, std::vector<db::TrackId>{}, edit)), 0u);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OverridesTest, ATitleEditWritesNullTextColumnsBackAsEmptyText) {
    must(conn.execute_batch("UPDATE tracks SET artist = NULL, genre = NULL"));
    MetadataPatch edit;
    edit.title = "New";
    must(db::save_metadata_override(conn, std::vector<db::TrackId>{ids[1]}, edit));
    // count yields 1 only if both NULL columns were written back as empty text.
    EXPECT_EQ(
        count("SELECT artist = '' AND genre = '' FROM tracks WHERE id = " + std::to_string(ids[1])),
        1);
}

// Each case fails on the last track of its list; the unchanged snapshot shows the writes for
// earlier tracks were rolled back, and is_autocommit shows no transaction was left open.
TEST_F(OverridesTest, AFailingSaveLeavesEveryTrackAsItWas) {
    MetadataPatch edit;
    edit.artist = "Everyone";
    edit.lyrics = Text("new words");
    auto before = snapshot();
    struct Case {
        const char* name;
        std::vector<db::TrackId> list;
        std::function<void()> arrange;
        std::function<void(const AppError&)> check;
    };
    auto unreadable = std::to_string(ids[2]);
    const Case cases[] = {
        {"unknown id last",
         {ids[0], ids[1], 404},
         [] {},
         [](const AppError& e) { EXPECT_TRUE(e.is_no_rows()); }},
        {"unreadable stored patch on the last track",
         {ids[0], ids[1], ids[2]},
         [&] {
             // A fractional year is one of the stored forms the parser rejects.
             must(conn.execute_batch("INSERT INTO metadata_overrides VALUES (" + unreadable +
                                     ", '{\"year\": 2001.0}')"));
             // The inserted row changes the override count, so the baseline is taken again after
             // it.
             before = snapshot();
         },
         [](const AppError& e) {
             EXPECT_EQ(error::user_message(e),
                       "Saved song details could not be read. The library was not changed.");
         }},
        {"refused override write on the last track",
         {ids[0], ids[1]},
         [&] {
             // The temp trigger aborts only the insert for ids[1], the last id in this case's
             // list.
             must(conn.execute_batch(
                 "CREATE TEMP TRIGGER refuse BEFORE INSERT ON metadata_overrides WHEN new.track_id "
                 "= " +
                 std::to_string(ids[1]) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
         },
         [](const AppError& e) { EXPECT_TRUE(e.is<AppError::Database>()); }},
    };
    // The cases share one connection, so the row and trigger from earlier cases persist; the last
    // case leaves out ids[2] to avoid the unreadable patch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto result = db::save_metadata_override(conn, c.list, edit);
        ASSERT_FALSE(result.has_value());
        c.check(result.error());
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(conn.is_autocommit());
    }
}

TEST_F(OverridesTest, AnInvalidEditIsRefusedWithItsSentenceBeforeAnyWrite) {
    MetadataPatch edit;
    // A title of only spaces is refused, and nothing is written for any of the tracks.
    edit.title = "   ";
    auto before = snapshot();
    auto result = db::save_metadata_override(conn, ids, edit);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(error::user_message(result.error()), "Enter a song title before saving.");
    EXPECT_EQ(snapshot(), before);
}

struct StoredPatch {
    std::string_view text;
    // An empty expected value marks a text that must be rejected.
    std::optional<MetadataPatch> expected; // none: unreadable
};

MetadataPatch patch_with(std::function<void(MetadataPatch&)> f) {
    MetadataPatch p;
    f(p);
    return p;
}

TEST(ParseSavedOverride, AcceptsWhatTheWriterWritesAndMoreButNothingBroken) {
    const StoredPatch cases[] = {
        {R"({"title":"Intro","year":null,"track_number":3})", patch_with([](auto& p) {
             p.title = "Intro";
             p.year = U32::cleared();
             p.track_number = 3u;
         })},
        {" \n{ \"lyrics\" : null , \"disc_number\":0 }\t ", patch_with([](auto& p) {
             p.lyrics = Text::cleared();
             p.disc_number = 0u;
         })},
        {R"({"rating":5,"title":null,"extra":{"a":[1,2.5,{"b":null}]},"genre":"Jazz"})",
         patch_with([](auto& p) { p.genre = "Jazz"; })},
        {R"({"artist":"Bj\u00f6rk \ud83c\udfb5","year":4294967295})", patch_with([](auto& p) {
             p.artist = "Björk 🎵";
             p.year = 4294967295u;
         })},
        {"{}", MetadataPatch{}},
        {R"({"title":"a","title":"b"})", std::nullopt},
        {R"({"year":-1})", std::nullopt},
        {R"({"year":2001.0})", std::nullopt},
        {R"({"year":2e3})", std::nullopt},
        {R"({"year":4294967296})", std::nullopt},
        {R"({"year":"2001"})", std::nullopt},
        {R"({"title":5})", std::nullopt},
        {R"({"lyrics":["a"]})", std::nullopt},
        {R"({"title":"a"} x)", std::nullopt},
        {R"({"title":"a")", std::nullopt},
        {"[]", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
        // Neither a byte-order mark nor anything after a NUL byte is white space.
        {"\xEF\xBB\xBF{}", std::nullopt},
        {std::string_view("{\"title\":\"a\"}\0 x", 16), std::nullopt},
        {std::string_view("{}\0", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case captures the log: a good patch logs no invalid-override line, and a bad one
        // logs exactly one ERROR line that carries an error= field.
        log::Capture capture;
        auto parsed = db::parse_saved_override(c.text);
        if (c.expected) {
            ASSERT_TRUE(parsed.has_value()) << capture.lines().size();
            EXPECT_EQ(*parsed, *c.expected);
            EXPECT_EQ(capture.count({"saved metadata override is invalid"}), 0u);
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(error::user_message(parsed.error()),
                      "Saved song details could not be read. The library was not changed.");
            EXPECT_EQ(capture.count({"ERROR", "saved metadata override is invalid", "error="}), 1u);
        }
    }
}

} // namespace
} // namespace fenwa::test
