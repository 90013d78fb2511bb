#pragma once

// Progress on the program's launcher icon (docks and task managers that follow the Unity
// launcher-entry signal show it as a bar over the icon). Only changes are sent, and only the
// first failure of a run is logged.

#include <cstdint>
#include <memory>
#include <string>

namespace fenwa::win::taskbar {

enum class ProgressKind { None, Normal, Indeterminate };

class LauncherProgress {
public:
    static constexpr const char* APP_URI = "application://fenwa-music.desktop";

    LauncherProgress();
    ~LauncherProgress();
    LauncherProgress(const LauncherProgress&) = delete;
    LauncherProgress& operator=(const LauncherProgress&) = delete;

    // Connects to the session bus once; a failure turns progress off for the run.
    void init(std::uint64_t window);
    bool ready() const;
    void set_progress(ProgressKind kind, std::uint64_t completed, std::uint64_t total);
    void clear_progress();

private:
    void warn_once(const std::string& text);
    bool send(ProgressKind kind, std::uint64_t completed, std::uint64_t total);

    struct Bus;
    std::unique_ptr<Bus> bus_;
    std::uint64_t window_ = 0;
    std::uint64_t last_completed_ = 0;
    std::uint64_t last_total_ = 0;
    ProgressKind last_kind_ = ProgressKind::None;
    bool warned_ = false;
    bool failed_ = false;
};

} // namespace fenwa::win::taskbar
