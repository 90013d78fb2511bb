/*
 * Keeps the process's panic hook in an atomic function pointer and starts named threads that catch
 * anything escaping their body. A caught exception is handed, as text, to whichever hook is
 * current at that moment.
 */
#include "util/thread.hpp"

#include "util/log.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <pthread.h>

namespace fenwa::util {

namespace {

void default_panic_hook(const std::string& description) {
    FENWA_ERROR("fenwa_music", "panic: " + description);
    std::fprintf(stderr, "Fenwa Music ran into a problem and needs to close.\n%s\n",
                 description.c_str());
}

std::atomic<PanicHook> g_panic_hook{&default_panic_hook};

} // namespace

void set_panic_hook(PanicHook hook) {
    // A null hook restores the default, so report_panic() always has a function to call.
    g_panic_hook.store(hook ? hook : &default_panic_hook);
}

void report_panic(const std::string& description) {
    g_panic_hook.load()(description);
}

void set_current_thread_name(const std::string& name) {
    // The cut is by bytes, so it can split a multi-byte UTF-8 character.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::thread spawn_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
        set_current_thread_name(name);
        try {
            body();
        } catch (const std::exception& e) {
            report_panic("thread '" + name + "' panicked: " + e.what());
        } catch (...) {
            report_panic("thread '" + name + "' panicked: unknown exception");
        }
    });
}

} // namespace fenwa::util
