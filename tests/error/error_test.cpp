/*
 * Tests how each AppError alternative is rendered three ways: a fixed sentence for the user, a
 * display string that carries the detail, and a debug form that is either compact or
 * pretty-printed. One table built by rows() feeds both the rendering test and the check that fixed
 * sentences hide the detail, so a new alternative needs only one new row there. Further tests
 * cover turning IoError and DbError into a Result's error, mapping system codes to kinds, escaping
 * invalid UTF-8 and control bytes in the debug form, and the log field built from an error.
 */
#include "error/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace fenwa {
namespace {

// Holds one error and its expected output. The variant text labels the row in failure messages,
// and user, display and debug are the exact strings that error::user_message, display_app_error
// and debug_app_error must return.
struct Row {
    std::string variant;
    AppError error;
    std::string user;
    std::string display;
    std::string debug;
};

// Returned by value, so each test gets its own copy. The Message rows are the only ones whose user
// sentence is the detail itself. The empty Message row shows that empty text stays empty in all
// three forms instead of turning into a stock sentence.
std::vector<Row> rows() {
    return {
        {"Database", AppError(DbError{1, "no such table: tracks"}),
         "Fenwa Music couldn't save or load your library. Your music files are not affected.",
         "database error: no such table: tracks",
         R"(Database(SqliteFailure { code: 1, message: "no such table: tracks" }))"},
        {"Database no rows", AppError(DbError::no_rows()),
         "Fenwa Music couldn't save or load your library. Your music files are not affected.",
         "database error: Query returned no rows", "Database(QueryReturnedNoRows)"},
        {"Io", AppError(IoError::from_errno(ENOENT)),
         "Fenwa Music couldn't read that file or folder.",
         "I/O error: No such file or directory (os error 2)",
         R"x(Io(Os { code: 2, kind: NotFound, message: "No such file or directory (os error 2)" }))x"},
        {"Io custom",
         AppError(IoError::custom(IoError::Kind::InvalidData, "file exceeds the supported size")),
         "Fenwa Music couldn't read that file or folder.",
         "I/O error: file exceeds the supported size",
         R"(Io(Custom { kind: InvalidData, error: "file exceeds the supported size" }))"},
        {"Audio", AppError(AppError::Audio{"no decoder for \"opus\""}),
         "Fenwa Music couldn't play this file. The file may be damaged or use an unsupported "
         "audio format.",
         "audio error: no decoder for \"opus\"", R"(Audio("no decoder for \"opus\""))"},
        {"Metadata", AppError(AppError::Metadata{"/home/u/Music/Band/01 Song.flac", "bad header"}),
         "Fenwa Music couldn't read the details for this file. It will still appear in your "
         "library if the audio can be played.",
         "couldn't read metadata from /home/u/Music/Band/01 Song.flac: bad header",
         R"(Metadata { path: "/home/u/Music/Band/01 Song.flac", detail: "bad header" })"},
        {"Settings", AppError(AppError::Settings{"expected a number\nat line 3"}),
         "Fenwa Music couldn't save your settings.", "settings error: expected a number\nat line 3",
         R"(Settings("expected a number\nat line 3"))"},
        {"Message", AppError(AppError::Message{"Couldn't find that song."}),
         "Couldn't find that song.", "Couldn't find that song.",
         R"(Message("Couldn't find that song."))"},
        {"Message empty", AppError(AppError::Message{""}), "", "", R"(Message(""))"},
    };
}

// Every row is checked in all three forms, and EXPECT does not stop the loop at the first
// mismatch, so the streamed variant name tells which row failed.
TEST(AppError, EveryVariantHasItsSentenceDisplayAndDebugForm) {
    for (const auto& r : rows()) {
        EXPECT_EQ(error::user_message(r.error), r.user) << r.variant;
        EXPECT_EQ(error::display_app_error(r.error), r.display) << r.variant;
        EXPECT_EQ(error::debug_app_error(r.error), r.debug) << r.variant;
    }
}

TEST(AppError, FixedSentencesNeverShowTheDetail) {
    for (const auto& r : rows()) {
        // Message is skipped because its sentence is the caller's own text; every other
        // alternative must give a fixed sentence.
        if (r.error.is<AppError::Message>())
            continue;
        const auto sentence = error::user_message(r.error);
        // rfind with start position 0 can only match at the beginning, so this is a prefix test.
        EXPECT_EQ(sentence.rfind("Fenwa Music couldn't ", 0), 0u) << r.variant;
        EXPECT_EQ(sentence.back(), '.') << r.variant;
        // Each fragment comes from one row's detail or display text, so finding any of them would
        // mean the detail leaked into the sentence.
        for (auto detail : {"tracks", "os error", "opus", "Song.flac", "line 3", "exceeds"})
            EXPECT_EQ(sentence.find(detail), std::string::npos) << r.variant;
    }
}

// The second argument true selects the pretty form. It indents each nesting level by four spaces
// and puts a trailing comma after every field, with the same layout for tuple-like alternatives
// such as Io and Audio and struct-like ones such as Metadata.
TEST(AppError, PrettyDebugSpreadsTheSameStructureOverLines) {
    EXPECT_EQ(error::debug_app_error(AppError(IoError::from_errno(EACCES)), true),
              "Io(\n"
              "    Os {\n"
              "        code: 13,\n"
              "        kind: PermissionDenied,\n"
              "        message: \"Permission denied (os error 13)\",\n"
              "    },\n"
              ")");
    EXPECT_EQ(error::debug_app_error(AppError(AppError::Metadata{"/a/b.mp3", "x"}), true),
              "Metadata {\n    path: \"/a/b.mp3\",\n    detail: \"x\",\n}");
    EXPECT_EQ(error::debug_app_error(AppError(AppError::Audio{"x"}), true),
              "Audio(\n    \"x\",\n)");
    EXPECT_EQ(error::debug_app_error(AppError(DbError::no_rows()), true),
              "Database(\n    QueryReturnedNoRows,\n)");
}

TEST(AppError, ConvertsFromTheLayerErrorsUnchanged) {
    // Assigning std::unexpected of an IoError to Result<int> relies on AppError converting from
    // IoError. The IoError stored inside keeps its kind, code and path, and its own to_string
    // appends the path in quotes.
    Result<int> from_io = std::unexpected(IoError::from_errno(EISDIR, "/music/x"));
    ASSERT_TRUE(from_io.error().is<AppError::Io>());
    const auto& io = from_io.error().get_if<AppError::Io>()->error;
    EXPECT_EQ(io.kind, IoError::Kind::IsADirectory);
    EXPECT_EQ(io.os_code, EISDIR);
    EXPECT_EQ(io.to_string(), "Is a directory (os error 21) at path \"/music/x\"");

    Result<int> from_db = std::unexpected(DbError::no_rows());
    // is_no_rows is true only for the DbError::no_rows value; another DbError or a non-database
    // alternative both give false.
    EXPECT_TRUE(from_db.error().is_no_rows());
    EXPECT_FALSE(AppError(DbError{5, "database is locked"}).is_no_rows());
    EXPECT_FALSE(AppError(AppError::Message{"x"}).is_no_rows());
}

TEST(IoError, KindsFollowTheSystemCode) {
    struct Case {
        int code;
        IoError::Kind kind;
    };
    // EROFS maps to PermissionDenied just like EACCES, and a code without a kind of its own, such
    // as ENOSPC, falls back to Other.
    for (auto c :
         {Case{ENOENT, IoError::Kind::NotFound}, Case{EACCES, IoError::Kind::PermissionDenied},
          Case{EROFS, IoError::Kind::PermissionDenied}, Case{EEXIST, IoError::Kind::AlreadyExists},
          Case{EISDIR, IoError::Kind::IsADirectory}, Case{ENOTDIR, IoError::Kind::NotADirectory},
          Case{ENOSPC, IoError::Kind::Other}})
        EXPECT_EQ(IoError::from_errno(c.code).kind, c.kind) << c.code;
    // from_error_code on a std::error_code gives the same kind as from_errno gives for the
    // matching errno value.
    EXPECT_EQ(
        IoError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory)).kind,
        IoError::Kind::NotFound);
}

TEST(AppError, OutsideTextStaysValidAndOnOneLineInDebugForm) {
    // The path holds the byte 0xff, which is not valid UTF-8, plus a line feed, and the detail
    // ends in an escape byte.
    AppError e(AppError::Metadata{"/m/bad\xff\n.mp3", "tag\x1b"});
    EXPECT_EQ(error::debug_app_error(e),
              "Metadata { path: \"/m/bad\uFFFD\\n.mp3\", detail: \"tag\\u{1b}\" }");
    // The display form keeps the whole path, as valid UTF-8.
    EXPECT_EQ(error::display_app_error(e),
              "couldn't read metadata from /m/bad\uFFFD\n.mp3: tag\x1b");
}

TEST(AppError, LogFieldIsTheDisplayForm) {
    // log::err wraps the error in a field named error, and the field's rendered value is the
    // display form, not the user sentence.
    auto field = log::err(AppError(AppError::Settings{"bad"}));
    EXPECT_EQ(field.name, "error");
    EXPECT_EQ(log::render_value(field), "settings error: bad");
}

} // namespace
} // namespace fenwa
