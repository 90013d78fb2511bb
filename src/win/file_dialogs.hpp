#pragma once

// The native folder, open and save dialogs: the desktop portal's file chooser
// (org.freedesktop.portal.FileChooser on the session bus), else zenity. Each call blocks until
// the user answers.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::win::dialogs {

enum class DialogKind { Folder, OpenFiles, OpenFile, Save };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

struct DialogRequest {
    DialogKind kind = DialogKind::Folder;
    std::string title;
    std::vector<FileFilter> filters;
    // Where the dialog starts; where the platform chooses when empty.
    std::filesystem::path start_folder;
    // The suggested name of a Save dialog.
    std::string file_name;
};

enum class Outcome { Chosen, Cancelled, Unavailable };

struct DialogResult {
    Outcome outcome = Outcome::Unavailable;
    std::vector<std::filesystem::path> paths;
};

inline constexpr std::string_view PORTAL_NAME = "org.freedesktop.portal.Desktop";
inline constexpr std::string_view PORTAL_PATH = "/org/freedesktop/portal/desktop";
inline constexpr std::string_view FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
inline constexpr std::string_view PORTAL_REQUEST = "org.freedesktop.portal.Request";

inline constexpr std::string_view NO_DIALOG_MESSAGE =
    "Fenwa Music can't show a file dialog on this desktop. Install xdg-desktop-portal or zenity "
    "and try again.";

// The portal's answer; Unavailable when there is no session bus or no portal on it.
DialogResult portal_dialog(const DialogRequest& request);

// zenity's argument vector for the request, the program name first.
std::vector<std::string> zenity_args(const DialogRequest& request, const std::string& program);

// zenity's answer; Unavailable when `program` can't be started.
DialogResult zenity_dialog(const DialogRequest& request, const std::string& program = "zenity");

// The portal, else zenity.
DialogResult show_dialog(const DialogRequest& request);

// The object path where the portal answers a request: the caller's unique bus name without
// its colon and with each full stop an underscore, then the token.
std::string request_path(std::string_view unique_name, std::string_view token);

} // namespace fenwa::win::dialogs
