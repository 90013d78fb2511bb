#include "audio/sdl_backend.hpp"

#include "audio/mixer.hpp"

#include <SDL.h>

#include <mutex>
#include <optional>
#include <string>

namespace fenwa::audio {

namespace {

// Frames per device callback: about 21 ms at 48 kHz, short enough for prompt pauses and
// volume steps, long enough not to starve under load.
constexpr Uint16 DEVICE_FRAMES = 1024;
constexpr Format FALLBACK_FORMAT{48000, 2};

std::string sdl_error(const char* what) {
    const char* detail = SDL_GetError();
    std::string text = what;
    if (detail && *detail) {
        text += ": ";
        text += detail;
    }
    return text;
}

// SDL's audio subsystem while a backend or any of its outputs lives; SDL's device calls are
// made under its lock because device names may be listed from any thread.
struct SdlAudio {
    SdlAudio() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
            initialised = true;
        else
            init_error = sdl_error("couldn't start the audio system");
    }
    ~SdlAudio() {
        if (initialised)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::mutex mutex;
    bool initialised = false;
    std::string init_error;
};

class SdlBackend final : public Backend {
public:
    SdlBackend() : sdl_(std::make_shared<SdlAudio>()) {}

    OutResult<std::vector<std::optional<std::string>>> list_devices() override {
        std::lock_guard lock(sdl_->mutex);
        if (!sdl_->initialised)
            return std::unexpected(sdl_->init_error);
        const int count = SDL_GetNumAudioDevices(0);
        if (count < 0)
            return std::unexpected(sdl_error("couldn't list the output devices"));
        std::vector<std::optional<std::string>> names;
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            names.push_back(name ? std::optional<std::string>(name) : std::nullopt);
        }
        return names;
    }

    OutResult<OutputPtr> open_default() override {
        std::lock_guard lock(sdl_->mutex);
        if (!sdl_->initialised)
            return std::unexpected(sdl_->init_error);
        Format preferred = FALLBACK_FORMAT;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(nullptr, &spec, 0) == 0)
            preferred = usable(spec);
        return open(nullptr, "", preferred);
    }

    OutResult<OutputPtr> open_device(const std::string& name) override {
        std::lock_guard lock(sdl_->mutex);
        if (!sdl_->initialised)
            return std::unexpected(sdl_->init_error);
        // The listing only tells the device's preferred format; SDL opens the device by its
        // name, so a device plugged in or out meanwhile can't swap places with it.
        const int count = SDL_GetNumAudioDevices(0);
        std::optional<int> found;
        for (int i = 0; i < count && !found; ++i) {
            const char* listed = SDL_GetAudioDeviceName(i, 0);
            if (listed && name == listed)
                found = i;
        }
        if (!found)
            return std::unexpected(std::string("the output device is no longer available"));
        Format preferred = FALLBACK_FORMAT;
        SDL_AudioSpec spec{};
        if (SDL_GetAudioDeviceSpec(*found, 0, &spec) == 0)
            preferred = usable(spec);
        return open(name.c_str(), name, preferred);
    }

private:
    static Format usable(const SDL_AudioSpec& spec) {
        Format f = FALLBACK_FORMAT;
        if (spec.freq > 0)
            f.sample_rate = static_cast<std::uint32_t>(spec.freq);
        if (spec.channels > 0)
            f.channels = spec.channels;
        return f;
    }

    OutResult<OutputPtr> open(const char* sdl_name, std::string name, Format preferred) {
        // The mixer's format is only known once the device is open; the device starts paused
        // and its callback finds the mixer through a slot filled in before it is unpaused.
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(preferred.sample_rate);
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(std::min<std::uint16_t>(preferred.channels, 8));
        want.samples = DEVICE_FRAMES;
        want.callback = &SdlBackend::trampoline;
        SDL_AudioSpec have{};
        auto mixer_slot = std::make_shared<MixerSlot>();
        want.userdata = mixer_slot.get();
        const SDL_AudioDeviceID device =
            SDL_OpenAudioDevice(sdl_name, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device == 0)
            return std::unexpected(sdl_error("couldn't open the output device"));
        const Format format{static_cast<std::uint32_t>(have.freq), have.channels};
        auto mixer = std::make_shared<Mixer>(format, have.samples ? have.samples : 1024);
        mixer_slot->mixer = mixer.get();
        auto output = std::make_unique<SdlHeldOutput>(std::move(mixer), std::move(name), device,
                                                      std::move(mixer_slot), sdl_);
        SDL_PauseAudioDevice(device, 0);
        return OutputPtr(std::move(output));
    }

    struct MixerSlot {
        Mixer* mixer = nullptr;
    };

    class SdlHeldOutput final : public MixerOutput {
    public:
        SdlHeldOutput(std::shared_ptr<Mixer> mixer, std::string name, SDL_AudioDeviceID device,
                      std::shared_ptr<MixerSlot> slot, std::shared_ptr<SdlAudio> sdl)
            : MixerOutput(std::move(mixer), std::move(name)), device_(device),
              slot_(std::move(slot)), sdl_(std::move(sdl)) {}
        ~SdlHeldOutput() override {
            // Closing waits for a running callback, so the mixer is never used after this.
            std::lock_guard lock(sdl_->mutex);
            SDL_CloseAudioDevice(device_);
        }

    private:
        SDL_AudioDeviceID device_;
        std::shared_ptr<MixerSlot> slot_;
        std::shared_ptr<SdlAudio> sdl_;
    };

    static void trampoline(void* userdata, Uint8* stream, int len) {
        auto* slot = static_cast<MixerSlot*>(userdata);
        if (!slot->mixer) {
            SDL_memset(stream, 0, static_cast<std::size_t>(len));
            return;
        }
        const auto frames =
            static_cast<std::size_t>(len) / sizeof(float) / slot->mixer->format().channels;
        slot->mixer->render(reinterpret_cast<float*>(stream), frames);
    }

    std::shared_ptr<SdlAudio> sdl_;
};

} // namespace

std::shared_ptr<Backend> make_sdl_backend() {
    return std::make_shared<SdlBackend>();
}

std::shared_ptr<Backend> sdl_backend() {
    static std::shared_ptr<Backend> backend = make_sdl_backend();
    return backend;
}

} // namespace fenwa::audio
