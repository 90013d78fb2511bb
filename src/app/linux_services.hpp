#pragma once

// The desktop services of the running program on Linux: MPRIS media controls, launcher
// progress, the StatusNotifierItem tray icon, the sound server's device watcher and the memory
// counters of /proc. Each reports itself absent where the desktop lacks it.

#include "app/services.hpp"

#include <functional>
#include <memory>

namespace fenwa::app {

// `wake` wakes the window from another thread (the bus threads call it after queueing input).
std::unique_ptr<MediaControls> linux_media_controls(std::function<void()> wake);
std::unique_ptr<Taskbar> linux_taskbar();
std::unique_ptr<Tray> linux_tray(std::function<void()> wake);
std::unique_ptr<DeviceWatcher> linux_device_watcher();
// inotify over every library folder; `wake` as above, also once the folders have gone quiet.
std::unique_ptr<FolderWatcher> linux_folder_watcher(std::function<void()> wake);
std::unique_ptr<MemoryProbe> proc_memory_probe();
// The desktop portal's file chooser, else zenity.
std::unique_ptr<Dialogs> desktop_dialogs();
// xdg-open.
std::unique_ptr<Shell> xdg_shell();
// OpenGL textures in the window's context.
std::unique_ptr<GuiTextures> gl_textures();

// VmRSS and VmHWM of a /proc/<pid>/status text; none when either is missing.
std::optional<MemoryReading> parse_proc_status(std::string_view status);

} // namespace fenwa::app
