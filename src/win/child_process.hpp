#pragma once

// Starting the desktop's helper programs (the folder dialog of zenity, xdg-open) as child
// processes: always an argument vector, never a shell line, in a process group of their own,
// with only the three standard descriptors inherited.

#include <optional>
#include <string>
#include <vector>

namespace fenwa::win {

struct ChildOutput {
    // The exit code; -1 when the child ended by a signal.
    int exit_code = -1;
    std::string out;
};

// Runs `argv` (the program looked up on PATH) to its end and collects its standard output;
// standard input is /dev/null. None when the program can't be started.
std::optional<ChildOutput> run_and_capture(const std::vector<std::string>& argv);

// Starts `argv` and lets it run on; its end is collected on a thread of its own. False when
// the program can't be started.
bool start_detached(const std::vector<std::string>& argv);

} // namespace fenwa::win
