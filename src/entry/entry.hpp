#pragma once

#include "host/host.hpp"
#include "logging/logging.hpp"
#include "util/clock.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace fenwa::main {

// Runs the program with its command line and returns the exit code.
int main(int argc, char** argv);

// The arguments after the program's own path that name something that exists, as typed.
std::vector<std::filesystem::path> build_path_list(const std::vector<std::string>& args);

// The window's options for the normal or the compact (mini player) size.
host::WindowOptions window_options(bool compact_mode);
// The toolkit's options; reads FENWA_MUSIC_DATA_DIR once.
host::Options toolkit_options(bool compact_mode, host::Icon icon);

// The program's icon as RGBA pixels. A failure is a fatal internal error.
host::Icon decode_icon();

// The handler for fatal internal errors: logs "panic: …" and writes the notice to standard error.
void panic_hook(const std::string& description);

// Makes `panic_hook` the handler for fatal internal errors on every thread. An error that ends
// the process flushes `guard` first, so its report reaches the log file.
void install_fatal_error_handler(LogGuard& guard);

// The start-up care of the data directory, at the wall time `now`: an existing data folder that
// others may read or enter is made private to the user (not a shared, system or home folder),
// and the temporary files that saves killed mid-way left in it, in "artwork", "agent" and
// "open-files", are removed once they are more than an hour old.
void tidy_data_dir(util::WallTime now);

// The message box text shown when start-up fails.
std::string start_failure_text(const std::string& error);

} // namespace fenwa::main
