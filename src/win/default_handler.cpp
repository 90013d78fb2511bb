/*
 * Hands a folder or web address to an opener program as the single argument of a detached child,
 * after checking its form.
 */
#include "win/default_handler.hpp"

#include "win/child_process.hpp"

namespace fenwa::win {

namespace {

Result<void> start(const std::string& program, const std::string& target) {
    if (!start_detached({program, target}))
        return std::unexpected(AppError::Message{
            "Fenwa Music couldn't open it: xdg-open isn't available on this desktop."});
    return {};
}

} // namespace

Result<void> open_path(const std::filesystem::path& path, const std::string& program) {
    if (!path.is_absolute())
        return std::unexpected(AppError::Message{"Fenwa Music couldn't open that folder."});
    return start(program, path.string());
}

Result<void> open_address(const std::string& url, const std::string& program) {
    // Anything not starting with an http or https scheme is refused before any program starts.
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return std::unexpected(AppError::Message{"Fenwa Music couldn't open that address."});
    return start(program, url);
}

} // namespace fenwa::win
