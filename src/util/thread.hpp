#pragma once

#include <functional>
#include <string>
#include <thread>

namespace fenwa::util {

// Starts a named worker thread. An exception that escapes `body` is reported through the
// process's panic hook and ends only this thread.
std::thread spawn_thread(std::string name, std::function<void()> body);

// Names the calling thread (the system keeps the first 15 bytes).
void set_current_thread_name(const std::string& name);

// The handler for fatal internal errors. The default logs and writes to standard error; the
// program entry installs its own. `description` says where the error was raised and why.
using PanicHook = void (*)(const std::string& description);
void set_panic_hook(PanicHook hook);
void report_panic(const std::string& description);

} // namespace fenwa::util
