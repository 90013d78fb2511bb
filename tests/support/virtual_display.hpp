#pragma once

// An X server of the test's own (Xvfb), for tests that run the program with a real window.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace fenwa::test {

// Starts Xvfb on the first free display number, which the server reports itself; its output
// goes to `log`. Stopped when this goes.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::filesystem::path& log);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server could not be started.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace fenwa::test
