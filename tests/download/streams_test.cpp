/*
 * Tests the helpers that read the download tool's output and build its command line.
 * apply_progress_line turns "FENWA:downloaded:total" lines into a fraction and status.
 * LineSplitter cuts byte chunks into trimmed, UTF-8-repaired lines. sentence_for_error_tail maps
 * error output to a user sentence, and ytdlp_args builds the fixed argument list.
 */
#include "download/process.hpp"

#include <gtest/gtest.h>

namespace fenwa::download {
namespace {

TEST(ApplyProgressLine, SetsTheFractionAndTheStatus) {
    struct Case {
        std::string line;
        std::optional<float> progress;
    };
    // 2000 of 1000 is clamped to 1.0. A total of NA or 0, or a negative count, clears the
    // fraction. "1e3" reads as 1000, giving 0. 250.5 of 1002 is exactly 0.25. Every readable line
    // also sets the downloading status.
    const std::vector<Case> cases = {
        {"FENWA:524288:1048576", 0.5F}, {"FENWA:2000:1000", 1.0F}, {"FENWA:1000:NA", std::nullopt},
        {"FENWA:1000:0", std::nullopt}, {"FENWA:0:1e3", 0.0F},     {"FENWA:-5:100", std::nullopt},
        {"FENWA:250.5:1002", 0.25F},
    };
    for (const auto& c : cases) {
        DownloadState state;
        // Preset so a case that leaves the fraction alone would show up as 0.75.
        state.progress = 0.75F;
        apply_progress_line(state, c.line);
        EXPECT_EQ(state.progress, c.progress) << c.line;
        EXPECT_EQ(state.status_text, DOWNLOADING) << c.line;
    }
}

TEST(ApplyProgressLine, IgnoresLinesItCannotRead) {
    // A non-numeric or missing count, a lowercase or space-prefixed tag, an empty field and hex
    // all leave both fraction and status unchanged.
    for (std::string line : {"FENWA:NA:1000", "FENWA:1000", "FENWA:", "fenwa:1:2", "[download] 50%",
                             " FENWA:1:2", "FENWA::2", "FENWA:0x10:20"}) {
        DownloadState state;
        state.progress = 0.75F;
        apply_progress_line(state, line);
        EXPECT_EQ(state.progress, 0.75F) << line;
        EXPECT_EQ(state.status_text, PREPARING) << line;
    }
}

// All chunks go through one splitter, and end() flushes a final line that had no newline.
std::vector<std::string> split(std::vector<std::string> chunks) {
    std::vector<std::string> lines;
    LineSplitter splitter;
    auto take = [&](const std::string& line) { lines.push_back(line); };
    for (const auto& chunk : chunks)
        splitter.feed(chunk, take);
    splitter.end(take);
    return lines;
}

TEST(LineSplitter, SplitsDecodesAndTrims) {
    // CR LF counts as one break, surrounding spaces are trimmed, and an empty line is kept as "".
    EXPECT_EQ(split({"a\r\n  b  \n", "\nc"}), (std::vector<std::string>{"a", "b", "", "c"}));
    // An invalid byte becomes U+FFFD, and a line split across two chunks comes out whole.
    EXPECT_EQ(split({"x\xff", "y\n"}), (std::vector<std::string>{"x\xef\xbf\xbdy"}));
    EXPECT_EQ(split({"tail without feed"}), (std::vector<std::string>{"tail without feed"}));
    EXPECT_EQ(split({"a\n", "   "}), (std::vector<std::string>{"a", ""}));
}

TEST(LineSplitter, DropsOverlongLinesWhole) {
    // A line of exactly MAX_LINE_BYTES is kept. One byte over is dropped whole, even when it
    // arrives in two chunks, and the next line still comes through. An unterminated 20,000-byte
    // line yields nothing at end().
    std::string exact(MAX_LINE_BYTES, 'a');
    std::string over(MAX_LINE_BYTES + 1, 'b');
    EXPECT_EQ(split({exact + "\nnext\n"}), (std::vector<std::string>{exact, "next"}));
    EXPECT_EQ(split({over.substr(0, 5000), over.substr(5000) + "\nnext\n"}),
              (std::vector<std::string>{"next"}));
    EXPECT_EQ(split({std::string(20000, 'c')}), (std::vector<std::string>{}));
}

TEST(ErrorTailSentence, ChoosesTheFirstMatchingGroup) {
    const std::string sign_in = "YouTube requires sign-in or restricts this video. Try a public "
                                "video that can be downloaded without an account.";
    const std::string unavailable = "This video or its audio is unavailable. It may be removed "
                                    "or restricted in your region. Try another video.";
    const std::string reach =
        "Couldn't reach YouTube. Check your internet connection and try again.";
    const std::string save = "Couldn't save the audio. Check free space and folder "
                             "permissions, or choose another folder.";
    const std::string other =
        "YouTube couldn't provide this audio. Try another public video or check for a Fenwa "
        "Music update; YouTube changes can require newer download tools.";
    // Matching ignores case. "Video unavailable; connection reset" fits both the unavailable and
    // reach groups and gets the unavailable sentence, so earlier groups win. Empty or blank output
    // gives the generic sentence.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ERROR: This video is PRIVATE. Sign In to confirm\n", sign_in},
        {"ERROR: Age-Restricted video\n", sign_in},
        {"members-only content\n", sign_in},
        {"Video unavailable; connection reset\n", unavailable},
        {"This video has been removed by the uploader\n", unavailable},
        {"Read timed out\n", reach},
        {"Failed to resolve host\n", reach},
        {"No space left on device\n", save},
        {"Permission denied\n", save},
        {"ERROR: HTTP Error 403: Forbidden\n", other},
        {"", "YouTube download failed"},
        {"\n\n  \n", "YouTube download failed"},
    };
    for (const auto& [tail, sentence] : cases)
        EXPECT_EQ(sentence_for_error_tail(tail), sentence) << tail;
}

TEST(YtdlpArgs, AreTheThirtyThreeFixedArgumentsAndTheLink) {
    auto args = ytdlp_args("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    // The count and each checked index are fixed positions. "--" ends option parsing, so the link,
    // always last, can't be read as an option.
    ASSERT_EQ(args.size(), 33U);
    EXPECT_EQ(args[0], "--ignore-config");
    // The progress template writes the downloaded bytes and the total, or the estimate when there
    // is no total, which apply_progress_line reads back.
    EXPECT_EQ(args[11], "download:FENWA:%(progress.downloaded_bytes)s:%(progress.total_bytes,"
                        "progress.total_bytes_estimate)s");
    EXPECT_EQ(args[22], "!is_live & !is_upcoming");
    EXPECT_EQ(args[28], "bestaudio[ext=m4a][acodec^=mp4a]");
    EXPECT_EQ(args[30], "audio.%(ext)s");
    EXPECT_EQ(args[31], "--");
    EXPECT_EQ(args[32], "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
}

} // namespace
} // namespace fenwa::download
