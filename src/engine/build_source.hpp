#pragma once

#include "audio/source.hpp"
#include "engine/decoder.hpp"
#include "eq/eq_source.hpp"

#include <filesystem>
#include <memory>

namespace fenwa::engine {

// The playable source of `path` positioned at `start`: the decoder (sought to `start`, or when
// it can't seek, a fresh decoder behind the skip adaptor) wrapped into the equalizer source.
// `options` lets tests stand in a decoder that refuses to seek.
Result<std::unique_ptr<EqSource>> build_source(const std::filesystem::path& path,
                                               audio::Duration start, std::shared_ptr<EqParams> eq,
                                               std::shared_ptr<AnalyserTap> analyser,
                                               DecoderOptions options = {});

} // namespace fenwa::engine
