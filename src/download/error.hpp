#pragma once

// The download's error value: a sentence for the user and, where there is one, the cause, itself
// often another such value. The final status of a failed job shows the full text; the download
// page shows the sentence alone when a job can't start.

#include "error/error.hpp"

#include <expected>
#include <optional>
#include <string>

namespace fenwa::download {

struct DownloadError {
    std::string sentence;
    // The full text of the cause chain, when there is a cause.
    std::optional<std::string> cause;

    // The sentence, then ": " and the cause's text for each cause in the chain.
    std::string full_text() const;

    bool operator==(const DownloadError&) const = default;
};

template <class T> using DlResult = std::expected<T, DownloadError>;

// A bare sentence, or an error that is only the operating system's or a component's text.
inline DownloadError message(std::string sentence) {
    return {std::move(sentence), std::nullopt};
}
inline DownloadError io_message(const IoError& error) {
    return message(error.to_string());
}

// `sentence` with the failed operation's error as its cause.
DownloadError with_context(std::string sentence, const DownloadError& cause);
DownloadError with_context(std::string sentence, const IoError& cause);
DownloadError with_context(std::string sentence, const AppError& cause);

// "The downloaded audio couldn't be opened", with the decoder's message as the cause.
DownloadError audio_open_error(std::string decoder_message);

inline constexpr std::string_view CANCELLED = "Download cancelled.";

} // namespace fenwa::download
