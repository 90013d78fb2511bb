#pragma once

// An output backend without a sound card: the caller pulls the mix synchronously. Tests and
// benchmarks use it in place of the SDL device.

#include "audio/output.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fenwa::audio {

class ManualOutput;

class ManualBackend final : public Backend {
public:
    struct Device {
        std::optional<std::string> name; // nullopt: a device whose name cannot be read
        Format format{48000, 2};
    };
    struct Config {
        std::vector<Device> devices{Device{"Manual output", {48000, 2}}};
        Format default_format{48000, 2};
        // When set, listing or opening fails with this text (a machine without sound).
        std::optional<std::string> list_error;
        std::optional<std::string> open_error;
    };

    ManualBackend() : ManualBackend(Config{}) {}
    explicit ManualBackend(Config config);
    ~ManualBackend() override;

    OutResult<std::vector<std::optional<std::string>>> list_devices() override;
    OutResult<OutputPtr> open_default() override;
    OutResult<OutputPtr> open_device(const std::string& name) override;

    Config& config() { return config_; }

    // The next `frames` frames of the open output's mix (interleaved); empty when no output is
    // open.
    std::vector<float> pull(std::size_t frames);
    // Name of the open output's device ("" for the default), nullopt when none is open.
    std::optional<std::string> open_device_name() const;
    std::optional<Format> open_format() const;
    std::size_t open_count() const { return opens_; }

private:
    friend class ManualOutput;
    OutputPtr open(std::string name, Format format);

    Config config_;
    ManualOutput* open_ = nullptr;
    std::size_t opens_ = 0;
};

} // namespace fenwa::audio
