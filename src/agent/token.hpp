#pragma once

// The agent token: 64 hexadecimal digits in the "token" file of the agent folder, made on first
// use from the system's random-number generator. The token is a secret: it is never logged or
// shown; the user sees only its hint.

#include "error/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace fenwa::agent::auth {

inline constexpr std::size_t MAX_TOKEN_FILE_BYTES = 256;

// The trimmed content of the token file, unchecked. A missing or unreadable file, a file over
// 256 bytes ("invalid agent token") or one that is not UTF-8 give an I/O error. A token file
// that others may read is narrowed to 0600 on the way.
IoResult<std::string> read_token();

// Exactly 64 ASCII hexadecimal digits, in either letter case.
bool is_valid_token(std::string_view text);

// The last four characters of the token (all of it when shorter).
std::string token_hint(std::string_view token);

// The stored token when it is valid; otherwise, whatever went wrong reading it, a new one.
IoResult<std::string> load_or_create_token();

// Makes and stores a new token (32 random bytes as 64 lower-case hexadecimal digits). On
// failure the file keeps its old content.
IoResult<std::string> replace_token();

} // namespace fenwa::agent::auth
