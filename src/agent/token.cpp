/*
 * Reads, checks, creates and hints the agent token. read_token opens the token file, narrows its
 * mode best effort and reads at most one byte past the cap. It rejects text that is not UTF-8 or
 * is over the cap, then trims it. load_or_create_token keeps a stored token only when
 * is_valid_token accepts it. Otherwise replace_token ensures the agent folder, draws 32 bytes from
 * OpenSSL's generator, hex-encodes them and stores them with write_private_file.
 */
#include "agent/token.hpp"

#include "agent/private_files.hpp"
#include "fsutil/temp_file.hpp"
#include "paths/paths.hpp"
#include "util/char_class.hpp"
#include "util/unicode.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace fenwa::agent::auth {

namespace {

// The number of random bytes; the token is twice as many hexadecimal digits, 64.
constexpr std::size_t TOKEN_BYTES = 32;

// Reads until end of file or until the buffer, one byte larger than the cap, is full. So a file of
// 257 bytes or more comes back as exactly 257 bytes, and read_token can tell it is too long
// without reading all of it. A read interrupted by a signal is retried.
IoResult<std::string> read_capped_token(int fd) {
    std::string content;
    std::array<char, MAX_TOKEN_FILE_BYTES + 1> buffer{};
    while (content.size() < buffer.size()) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size() - content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0)
            break;
        content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return content;
}

} // namespace

IoResult<std::string> read_token() {
    auto path = paths::agent_token_file();
    fsutil::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(IoError::from_errno(errno));
    // Best effort: a file that can't be narrowed is still the token its readers need.
    (void)make_file_private(fd.get());
    auto content = read_capped_token(fd.get());
    if (!content)
        return content;
    if (!util::is_valid_utf8(*content))
        return std::unexpected(
            IoError::custom(IoError::Kind::InvalidData, "stream did not contain valid UTF-8"));
    if (content->size() > MAX_TOKEN_FILE_BYTES)
        return std::unexpected(IoError::custom(IoError::Kind::InvalidData, "invalid agent token"));
    return std::string(util::trim(*content));
}

bool is_valid_token(std::string_view text) {
    if (text.size() != 2 * TOKEN_BYTES)
        return false;
    for (char c : text)
        if (util::hex_digit_value(c) < 0)
            return false;
    return true;
}

std::string token_hint(std::string_view token) {
    std::size_t start = token.size();
    // Takes up to four characters from the end. For the token "a1b2c3", start goes from 6 down to
    // 2 and the hint is "b2c3".
    for (int taken = 0; taken < 4 && start > 0; ++taken) {
        --start;
        // Step over continuation bytes to the start of the character.
        while (start > 0 && (static_cast<unsigned char>(token[start]) & 0xC0) == 0x80)
            --start;
    }
    return std::string(token.substr(start));
}

IoResult<std::string> load_or_create_token() {
    if (auto stored = read_token(); stored && is_valid_token(*stored)) {
        // The folder may predate the rule that keeps it private; as with the file, narrowing
        // it is best effort for a token that already exists.
        (void)ensure_agent_dir();
        return stored;
    }
    return replace_token();
}

IoResult<std::string> replace_token() {
    if (auto dir = ensure_agent_dir(); !dir)
        return std::unexpected(dir.error());
    std::array<unsigned char, TOKEN_BYTES> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Only the first queued OpenSSL error code goes into the message.
        unsigned long code = ERR_get_error();
        return std::unexpected(IoError::custom(IoError::Kind::Other,
                                               "could not generate a random token (OpenSSL error " +
                                                   std::to_string(code) + ")"));
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * TOKEN_BYTES);
    for (unsigned char b : bytes) {
        // High nibble first: the byte 0xA7 becomes "a7".
        token.push_back(HEX[b >> 4]);
        token.push_back(HEX[b & 0xF]);
    }
    if (auto written = write_private_file(paths::agent_token_file(), token); !written)
        return std::unexpected(written.error());
    return token;
}

} // namespace fenwa::agent::auth
