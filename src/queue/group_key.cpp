/*
 * Computes the key smart shuffle uses to keep songs of one artist apart: the artist text is split
 * into lower-cased words, framed into one byte string and hashed with SipHash-1-3 under a fixed
 * key. Spacing and letter case do not change the key, only the words and their order do.
 */
#include "queue/group_key.hpp"

#include "util/unicode.hpp"

#include <string>
#include <vector>

namespace fenwa::queue {

namespace {

// `b` must lie in 1..63, since a shift by 64 is undefined; the calls here use only 13, 16, 17, 21
// and 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    // Each 8-byte block is mixed into v3, run through one round, then into v0: one round per
    // block.
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// p[0] becomes the lowest byte, so bytes 01 02 … 08 read as 0x0807060504030201.
std::uint64_t read_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void append_le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

std::uint64_t siphash13_zero_key(std::string_view bytes) {
    // With a zero key, k0 and k1 leave the initial constants unchanged.
    SipState s;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t len = bytes.size();
    // Example, 11 bytes: whole is 8, so one full block, then a last word holding 11 in its top
    // byte and the remaining 3 bytes in its low three.
    std::size_t whole = len - len % 8;
    for (std::size_t i = 0; i < whole; i += 8)
        s.compress(read_le64(data + i));
    std::uint64_t last = static_cast<std::uint64_t>(len & 0xFF) << 56;
    for (std::size_t i = 0; i < len % 8; ++i)
        last |= static_cast<std::uint64_t>(data[whole + i]) << (8 * i);
    s.compress(last);
    // Finishing: 0xFF goes into v2, then three rounds before the four words are folded together.
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// White space is whatever util::is_white_space accepts; bytes that next_code_point cannot decode
// stay in the word. Runs of spaces and leading or trailing ones add no empty words, so " The  Cure
// " and "the cure" both frame as count 2, "the", 0xFF, "cure", 0xFF. An empty or all-space artist
// frames as the count 0 alone.
std::uint64_t artist_group_key(std::string_view artist) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    std::string word;
    auto flush = [&] {
        if (!word.empty())
            words.push_back(util::to_lower(word));
        word.clear();
    };
    while (pos < artist.size()) {
        std::size_t start = pos;
        auto c = util::next_code_point(artist, pos);
        if (c && util::is_white_space(*c))
            flush();
        else
            word.append(artist.substr(start, pos - start));
    }
    flush();
    std::string bytes;
    append_le64(bytes, words.size());
    for (const auto& w : words) {
        bytes += w;
        bytes.push_back(static_cast<char>(0xFF));
    }
    return siphash13_zero_key(bytes);
}

} // namespace fenwa::queue
