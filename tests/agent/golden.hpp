#pragma once

// Expected outputs kept as files under tests/agent/golden. Each file holds the text followed by
// one line break. With FENWA_UPDATE_GOLDEN=1 set, a test writes the text instead of comparing,
// so that a deliberate change of output is reviewed as a diff of these files.

#include <string>
#include <string_view>

namespace fenwa::test {

// The golden text of `name` without its final line break.
std::string golden_text(std::string_view name);

// Compares `actual` with the golden file `name` byte for byte (or rewrites it, see above).
void expect_golden(std::string_view name, std::string_view actual);

} // namespace fenwa::test
