/*
 * Opens a decoder, places it at `start` and wraps it with the equalizer parameters and analyser
 * tap in an EqSource. A zero start skips seeking; if try_seek fails, a freshly opened decoder goes
 * behind SkipSource instead.
 */
#include "engine/build_source.hpp"

#include "audio/skip_source.hpp"
#include "util/log.hpp"

namespace fenwa::engine {

Result<std::unique_ptr<EqSource>> build_source(const std::filesystem::path& path,
                                               audio::Duration start, std::shared_ptr<EqParams> eq,
                                               std::shared_ptr<AnalyserTap> analyser,
                                               DecoderOptions options) {
    auto decoder = open_decoder(path, options);
    if (!decoder)
        return std::unexpected(std::move(decoder.error()));
    audio::SourcePtr input = std::move(*decoder);
    if (start.count() != 0) {
        auto sought = input->try_seek(start);
        if (!sought) {
            FENWA_DEBUG("fenwa_music::engine", "decoder try_seek failed, using sample skip",
                        log::display("error", sought.error()));
            // Dropping the partly sought decoder first closes its file before the second open
            // takes another descriptor.
            input.reset();
            auto again = open_decoder(path, options);
            if (!again)
                return std::unexpected(std::move(again.error()));
            input = std::make_unique<audio::SkipSource>(std::move(*again), start);
        }
    }
    return std::make_unique<EqSource>(std::move(input), std::move(eq), std::move(analyser));
}

} // namespace fenwa::engine
