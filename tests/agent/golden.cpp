/*
 * Looks up golden files under the directory in FENWA_TEST_SOURCE_DIR, or the working directory
 * when it is unset. It either compares a test's output with the stored text or, when
 * FENWA_UPDATE_GOLDEN is set, overwrites the file with that output.
 */
#include "golden.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fenwa::test {

namespace {

fs::path golden_path(std::string_view name) {
    const char* source = std::getenv("FENWA_TEST_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/agent/golden" / name;
}

bool updating() {
    const char* value = std::getenv("FENWA_UPDATE_GOLDEN");
    // Only the exact value "1" turns updating on; "true", "0" or an empty value leave comparison
    // on.
    return value && std::string_view(value) == "1";
}

} // namespace

std::string golden_text(std::string_view name) {
    std::string text = read_file(golden_path(name));
    // Only one final line break is dropped, the one expect_golden appends when writing, so a text
    // that itself ends in a line break keeps it.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void expect_golden(std::string_view name, std::string_view actual) {
    if (updating()) {
        write_file(golden_path(name), std::string(actual) + "\n");
        return;
    }
    const std::string expected = golden_text(name);
    EXPECT_TRUE(expected == actual)
        << "golden " << name << " differs\nexpected: " << expected << "\nactual:   " << actual;
}

} // namespace fenwa::test
