/*
 * Builds `DownloadError` values and flattens each cause to its full text when it is wrapped, so
 * `with_context("A", with_context("B", io))` reads "A: B: " followed by the I/O error's text.
 */
#include "download/error.hpp"

namespace fenwa::download {

std::string DownloadError::full_text() const {
    if (!cause)
        return sentence;
    return sentence + ": " + *cause;
}

DownloadError with_context(std::string sentence, const DownloadError& cause) {
    return {std::move(sentence), cause.full_text()};
}

DownloadError with_context(std::string sentence, const IoError& cause) {
    return {std::move(sentence), cause.to_string()};
}

DownloadError with_context(std::string sentence, const AppError& cause) {
    return {std::move(sentence), error::display_app_error(cause)};
}

DownloadError audio_open_error(std::string decoder_message) {
    return {"The downloaded audio couldn't be opened", std::move(decoder_message)};
}

} // namespace fenwa::download
