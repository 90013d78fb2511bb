/*
 * Runs canonical_video_url over the shared link table, comparing either the canonical link or the
 * error's full text. It also checks that only a parse fault carries a separate cause, and that
 * invalid_url_error joins sentence and cause with a colon.
 */
#include "download/link.hpp"

#include "link_table.hpp"

#include <gtest/gtest.h>

namespace fenwa::download {
namespace {

using namespace test;

TEST(CanonicalVideoUrl, LinkTable) {
    for (const auto& c : link_table()) {
        auto got = canonical_video_url(c.input);
        // Success and failure are folded into one string so a single expected column covers both
        // kinds of row.
        std::string text = got ? *got : got.error().full_text();
        EXPECT_EQ(text, c.expected) << "input: " << c.input;
    }
}

TEST(CanonicalVideoUrl, OnlyTheParseFaultCarriesACause) {
    auto fault = canonical_video_url("");
    ASSERT_FALSE(fault);
    EXPECT_EQ(fault.error().sentence, "Paste a valid YouTube video URL");
    EXPECT_EQ(fault.error().cause, "empty host");
    auto refused = canonical_video_url("https://vimeo.com/1");
    ASSERT_FALSE(refused);
    // A refused link has a sentence but no cause.
    EXPECT_FALSE(refused.error().cause);
}

TEST(CanonicalVideoUrl, InvalidUrlErrorPutsTheFaultAfterAColon) {
    EXPECT_EQ(invalid_url_error("invalid port number").full_text(),
              "Paste a valid YouTube video URL: invalid port number");
}

} // namespace
} // namespace fenwa::download
