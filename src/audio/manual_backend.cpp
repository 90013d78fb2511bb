/*
 * Outputs render a mixer synchronously when pulled. The backend keeps a raw pointer to the most
 * recently opened output, and each output keeps one back to the backend. Whichever is destroyed
 * first clears the other's pointer, so neither is left pointing at a freed object. Opening another
 * output only replaces `open_`, so only the latest one can be pulled. Each open builds a fresh
 * `Mixer` with blocks of 1024 frames.
 */
#include "audio/manual_backend.hpp"

#include "audio/mixer.hpp"

namespace fenwa::audio {

class ManualOutput final : public MixerOutput {
public:
    ManualOutput(ManualBackend* backend, std::shared_ptr<Mixer> mixer, std::string name)
        : MixerOutput(std::move(mixer), std::move(name)), backend_(backend) {}
    ~ManualOutput() override {
        // Clears `open_` only while this is still the open output; an older output replaced by a
        // newer one leaves it alone.
        if (backend_ && backend_->open_ == this)
            backend_->open_ = nullptr;
    }

    std::vector<float> pull(std::size_t frames) {
        // The puller is the owner thread too: free what the last pass retired first.
        mixer_->collect();
        // Sized frames × channels, and filled by `render`.
        std::vector<float> out(frames * mixer_->format().channels);
        mixer_->render(out.data(), frames);
        return out;
    }

    ManualBackend* backend_;
};

ManualBackend::ManualBackend(Config config) : config_(std::move(config)) {}

ManualBackend::~ManualBackend() {
    if (open_)
        open_->backend_ = nullptr;
}

OutResult<std::vector<std::optional<std::string>>> ManualBackend::list_devices() {
    if (config_.list_error)
        return std::unexpected(*config_.list_error);
    std::vector<std::optional<std::string>> names;
    for (const auto& device : config_.devices)
        names.push_back(device.name);
    return names;
}

OutputPtr ManualBackend::open(std::string name, Format format) {
    auto mixer = std::make_shared<Mixer>(format, 1024);
    auto output = std::make_unique<ManualOutput>(this, std::move(mixer), std::move(name));
    open_ = output.get();
    ++opens_;
    return output;
}

OutResult<OutputPtr> ManualBackend::open_default() {
    if (config_.open_error)
        return std::unexpected(*config_.open_error);
    if (config_.devices.empty())
        return std::unexpected(std::string("no output device is available"));
    // The default device opens with the name "" and `default_format`, not with any listed device's
    // format.
    return open("", config_.default_format);
}

OutResult<OutputPtr> ManualBackend::open_device(const std::string& name) {
    if (config_.open_error)
        return std::unexpected(*config_.open_error);
    // The first device with a matching name wins. A device whose name is nullopt never matches.
    for (const auto& device : config_.devices)
        if (device.name == name)
            return open(name, device.format);
    return std::unexpected(std::string("the output device is no longer available"));
}

std::vector<float> ManualBackend::pull(std::size_t frames) {
    if (!open_)
        return {};
    return open_->pull(frames);
}

std::optional<std::string> ManualBackend::open_device_name() const {
    if (!open_)
        return std::nullopt;
    return open_->device_name();
}

std::optional<Format> ManualBackend::open_format() const {
    if (!open_)
        return std::nullopt;
    return open_->format();
}

} // namespace fenwa::audio
