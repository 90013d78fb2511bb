/*
 * Tests SearchWorker, which opens the library file named at construction, runs submitted searches
 * and hands back the answer to the newest request, tagged with its generation and text. Answers
 * must equal search_tracks on the fixture connection. Older requests get no answer, a file that
 * can't be opened answers with a database error, and an interrupted search must end with the
 * interrupt rather than the LIKE fallback.
 */
#include "db/library_rows.hpp"
#include "db/search_queries.hpp"
#include "db/search_worker.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

namespace fenwa::test {
namespace {

using namespace std::chrono_literals;

struct SearchWorkerTest : SongLibrary {
    void SetUp() override {
        add({{.title = "Bohemian Rhapsody", .artist = "Queen", .album = "Opera", .year = 1975},
             {.title = "Love of My Life", .artist = "Queen", .album = "Opera", .year = 1975},
             {.title = "Dancing Queen", .artist = "ABBA", .album = "Arrival", .year = 1976},
             {.title = "Halo", .artist = "Beyoncé", .album = "Sasha", .year = 2008},
             {.title = "Gone", .artist = "Queen", .album = "Innuendo", .missing = true}});
    }
};

TEST_F(SearchWorkerTest, AnswersAreTheRowsOfTheSearchOnTheSameText) {
    db::SearchWorker worker(file);
    for (const char* text : {"queen", "q", "artist:queen", "year:1975 love", "beyonce", "", "!!!",
                             "nothing-matches"}) {
        SCOPED_TRACE(text);
        // submit returns the request's generation; wait_newest waits up to 10 seconds, and
        // take_newest afterwards must be empty.
        auto generation = worker.submit(text, 100);
        auto answer = worker.wait_newest(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->generation, generation);
        EXPECT_EQ(answer->text, text);
        ASSERT_TRUE(answer->tracks.has_value());
        EXPECT_EQ(ids_of(*answer->tracks), ids_of(must(db::search_tracks(conn, text, 100))));
        EXPECT_FALSE(worker.take_newest()) << "an answer is handed over once";
    }
}

TEST_F(SearchWorkerTest, OnlyTheNewestRequestIsAnswered) {
    db::SearchWorker worker(file);
    // The answer must be the fifth request's, and the 50 ms pause lets any older search finish, so
    // take_newest checks that none is delivered late.
    for (const char* text : {"q", "qu", "que", "quee"})
        worker.submit(text, 100);
    auto newest = worker.submit("queen", 1);
    auto answer = worker.wait_newest(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->generation, newest);
    EXPECT_EQ(answer->text, "queen");
    ASSERT_TRUE(answer->tracks.has_value());
    EXPECT_EQ(answer->tracks->size(), 1u);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(worker.take_newest());
}

TEST_F(SearchWorkerTest, ALibraryThatCantBeOpenedAnswersWithItsError) {
    // The folder does not exist, so opening fails and the error comes back in place of tracks.
    db::SearchWorker worker(dir / "no-such-folder" / "library.db");
    worker.submit("queen", 10);
    auto answer = worker.wait_newest(10s);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->tracks.has_value());
    EXPECT_TRUE(answer->tracks.error().is<AppError::Database>());
}

// A search stopped because a newer one replaced it is no sign of a damaged index: it ends with
// the interruption, without the substring fallback.
TEST_F(SearchWorkerTest, AnInterruptedSearchDoesNotFallBack) {
    // A progress handler returning nonzero interrupts every statement; both plain and filtered
    // texts must then fail with SQLITE_INTERRUPT in the low byte of the error code.
    sqlite3_progress_handler(
        conn.handle(), 1, [](void*) { return 1; }, nullptr);
    log::Capture capture;
    for (const char* text : {"queen", "queen year:1975"}) {
        auto found = db::search_tracks(conn, text, 10);
        ASSERT_FALSE(found.has_value()) << text;
        auto* db = found.error().get_if<AppError::Database>();
        ASSERT_TRUE(db) << text;
        EXPECT_EQ(db->error.code & 0xff, SQLITE_INTERRUPT) << text;
    }
    EXPECT_FALSE(capture.contains({"falling back"}));
    // Removing the handler keeps later use of the fixture connection from being interrupted.
    sqlite3_progress_handler(conn.handle(), 0, nullptr, nullptr);
}

} // namespace
} // namespace fenwa::test
