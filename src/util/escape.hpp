#pragma once

// Escaping of outside text (file names, tag values, error texts) for places where one line must
// stay one line: log lines and the debug form of errors.

#include <string>
#include <string_view>

namespace fenwa::util {

// Whether a character is shown as it is: everything except control and format characters,
// surrogates, private-use and unassigned code points, line and paragraph separators and spaces
// other than U+0020.
bool is_printable(char32_t c);

// The text in double quotes: double quote and backslash escaped by a backslash; line feed,
// carriage return, tab and NUL as \n, \r, \t and \0; every other non-printable character as
// \u{hex}. Invalid UTF-8 becomes U+FFFD first.
std::string debug_quoted(std::string_view text);

// The text unquoted, with only the non-printable characters escaped as above, so that it can't
// break or fake a line. Invalid UTF-8 becomes U+FFFD first.
std::string escape_non_printable(std::string_view text);

} // namespace fenwa::util
