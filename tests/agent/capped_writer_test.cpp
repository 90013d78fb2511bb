#include "agent/protocol/capped_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenwa::agent::protocol {
namespace {

TEST(CappedWriter, AcceptsExactlyTheCapAndRefusesOneByteMore) {
    CappedWriter exact;
    ASSERT_TRUE(exact.append(std::string(MAX_REPLY_BYTES - 1, 'a')));
    ASSERT_TRUE(exact.append("b"));
    EXPECT_EQ(exact.size(), MAX_REPLY_BYTES);
    EXPECT_FALSE(exact.refused());

    CappedWriter over;
    ASSERT_TRUE(over.append(std::string(MAX_REPLY_BYTES - 1, 'a')));
    auto refused = over.append("bc");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, IoError::Kind::InvalidData);
    EXPECT_EQ(refused.error().message, "reply too large");
    // refused as a whole, and the buffer never grew past the cap
    EXPECT_EQ(over.size(), MAX_REPLY_BYTES - 1);
    EXPECT_LE(over.capacity(), MAX_REPLY_BYTES);
    // the writer stops at the first refusal, even for a piece that would fit
    EXPECT_FALSE(over.append("c"));
    EXPECT_EQ(over.size(), MAX_REPLY_BYTES - 1);
}

TEST(CappedWriter, StopsWritingAValueAtTheCapWithoutBuildingTheRest) {
    // 10 strings of 1 MiB: the writer gives up at the ninth, having held at most the cap
    Json big = Json::array();
    for (int i = 0; i < 10; ++i)
        big.push_back(std::string(1 << 20, 'x'));
    CappedWriter writer;
    auto written = write_json_capped(writer, big);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "reply too large");
    EXPECT_LE(writer.size(), MAX_REPLY_BYTES);
    EXPECT_LE(writer.capacity(), MAX_REPLY_BYTES);
    EXPECT_GT(writer.size(), MAX_REPLY_BYTES - (1 << 20) - 8);
}

TEST(CappedWriter, WritesCompactJsonAndEscapedStrings) {
    CappedWriter writer;
    ASSERT_TRUE(write_json_capped(writer, Json::object({{"b", 1.0}, {"a", Json::array()}})));
    ASSERT_TRUE(write_escaped_capped(writer, "q\"\x01"));
    EXPECT_EQ(writer.text(), R"({"a":[],"b":1.0})"
                             R"("q\"\u0001")");
}

TEST(CappedWriter, AnEscapedStringIsCheckedPieceByPiece) {
    CappedWriter writer;
    ASSERT_TRUE(writer.append(std::string(MAX_REPLY_BYTES - 4, 'a')));
    // the opening quote, 'x' and the two-byte escape fill the buffer; the closing quote is refused
    EXPECT_FALSE(write_escaped_capped(writer, "x\n"));
    EXPECT_EQ(writer.size(), MAX_REPLY_BYTES);
    EXPECT_EQ(writer.text().substr(MAX_REPLY_BYTES - 4), "\"x\\n");
}

} // namespace
} // namespace fenwa::agent::protocol
