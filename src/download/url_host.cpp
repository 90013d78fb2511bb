// Hosts of special URLs: IPv6 literals, international domain names through ICU's UTS #46
// processing with the standard's options, and the IPv4 forms ("0x7f.1", "2130706433", ...).

#include "download/url.hpp"

#include "util/char_class.hpp"
#include "util/unicode.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

namespace fenwa::download::url {

namespace {

// Checked on each byte of the ToASCII result; besides the listed separators, '%' and DEL, the
// default branch refuses every other C0 control.
bool is_forbidden_domain_code_point(char32_t c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
    case 0x7F:
        return true;
    default:
        return c <= 0x1F;
    }
}

// UTS #46 ToASCII with CheckHyphens and VerifyDnsLength off, CheckBidi and CheckJoiners on,
// non-transitional, without the STD3 rules.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    // Opened once on first use; if ICU can't open it, the null is kept and every call returns no
    // domain.
    static UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    if (!idna)
        return std::nullopt;
    // The errors that CheckHyphens and VerifyDnsLength being off would not raise are let through;
    // any other error bit, such as a Bidi or ContextJ failure, refuses the domain.
    constexpr std::uint32_t IGNORED =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // A 10-byte domain starts with 104 bytes; on overflow ICU reports the needed length, the retry
    // gets that plus one, and a second overflow ends the loop with no result.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~IGNORED) != 0)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

// The IPv4 number parser: decimal, "0x" hexadecimal or leading-zero octal. Values past 2^32
// are kept saturated, which every caller refuses.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
    // An empty part is no number. A bare "0x" gives 0, a lone "0" stays decimal, "010" reads as
    // octal 8, and "08" fails since 8 is not below the radix.
    if (text.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char ch : text) {
        int digit = util::hex_digit_value(ch);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix)
            return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        // The cap keeps value from overflowing on long digit strings and still exceeds
        // parse_ipv4's largest limit, 2^32, so a capped number stays invalid.
        if (value > (1ULL << 40))
            value = 1ULL << 40;
    }
    return value;
}

// Returns at least one part: "a..b" gives "a", "", "b", and a trailing dot gives a trailing empty
// part. On the last part, substr clamps the npos-based count to the rest of the text.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// One trailing empty label is dropped first. "foo.0x" counts as numeric because "0x" parses as 0,
// and parse_ipv4 then refuses "foo".
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::unexpected("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n)
            return std::unexpected("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::unexpected("invalid IPv4 address");
    std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::unexpected("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
           "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::expected<std::array<std::uint16_t, 8>, std::string> parse_ipv6(std::u32string_view in) {
    const auto fail = std::unexpected(std::string("invalid IPv6 address"));
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Past the end at() returns a value that matches no digit, ':' or '.', so lookahead needs no
    // bounds checks.
    auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? in[i] : 0xFFFFFFFF; };
    auto hex = [](char32_t c) {
        return c < 0x80 ? util::hex_digit_value(static_cast<char>(c)) : -1;
    };
    // compress holds the index where the pieces after "::" begin; a leading "::" makes it 1.
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return fail;
        p += 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8)
            return fail;
        // A colon at a piece's start is the second of "::", the previous piece having taken its
        // own; a second "::" fails.
        if (at(p) == ':') {
            if (compress)
                return fail;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && hex(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return fail;
            p -= length;
            if (piece > 6)
                return fail;
            int numbers_seen = 0;
            while (p < in.size()) {
                std::optional<unsigned> v4;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return fail;
                }
                if (!(at(p) >= '0' && at(p) <= '9'))
                    return fail;
                // Each number is at most 255 with no leading zero: "01" fails because a digit
                // follows a zero.
                while (at(p) >= '0' && at(p) <= '9') {
                    unsigned digit = static_cast<unsigned>(at(p) - '0');
                    if (!v4)
                        v4 = digit;
                    else if (*v4 == 0)
                        return fail;
                    else
                        v4 = *v4 * 10 + digit;
                    if (*v4 > 255)
                        return fail;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return fail;
            break;
        }
        // A trailing single ':' fails, as does any other character before the end, such as a fifth
        // hex digit.
        if (at(p) == ':') {
            ++p;
            if (p >= in.size())
                return fail;
        } else if (p < in.size()) {
            return fail;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // Moves the pieces written after the compression to the end. For "1::2", piece ends at 3 and
    // compress is 2, so one swap moves 2 into piece 7. Without "::" all eight pieces must be
    // written.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::size_t best_start = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        // The previous piece already wrote its ':', so one more makes "::"; ignore0 then skips the
        // rest of the run. 1:0:0:2:0:0:0:3 gives [1:0:0:2::3], and all zeros give [::].
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        unsigned v = address[i];
        do {
            piece.insert(piece.begin(), HEX[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += piece;
        if (i != 7)
            out += ":";
    }
    return out + "]";
}

} // namespace

std::expected<std::string, std::string> parse_host(std::u32string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return std::unexpected("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::unexpected(address.error());
        return serialize_ipv6(*address);
    }
    if (input.empty())
        return std::unexpected("empty host");

    // Percent-decoding runs on UTF-8 bytes, so "ex%41mple.com" becomes "exAmple.com"; a '%'
    // without two hex digits after it stays as it is. The decoded bytes need not be valid UTF-8,
    // hence the sanitising before ICU.
    std::string encoded;
    for (char32_t c : input)
        util::append_utf8(encoded, c);
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size() &&
            util::hex_digit_value(encoded[i + 1]) >= 0 &&
            util::hex_digit_value(encoded[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(util::hex_digit_value(encoded[i + 1]) * 16 +
                                              util::hex_digit_value(encoded[i + 2])));
            i += 2;
        } else {
            bytes.push_back(encoded[i]);
        }
    }
    std::string domain = util::sanitize_utf8(bytes);

    auto ascii = domain_to_ascii(domain);
    if (!ascii || ascii->empty())
        return std::unexpected("invalid international domain name");
    for (char ch : *ascii)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch)))
            return std::unexpected("invalid domain character");
    // A host ending in a numeric label is IPv4 or an error, so "foo.1" is refused rather than kept
    // as a domain.
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return *ascii;
}

} // namespace fenwa::download::url
