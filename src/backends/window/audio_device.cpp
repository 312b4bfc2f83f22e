#include "backends/window/audio_device.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "backends/window/steady_clock.h"

namespace updrift::window {

namespace {

constexpr int wanted_sample_rate_hz = 48000;
// 5.3 ms, so a tone is heard soon after it starts (bench/window_pacing.sh
// measures each click's delay); a power of two, which every driver takes as
// it is (asked for another size, SDL's dummy driver hands the callback more
// than its buffer).
constexpr int wanted_buffer_samples = 256;

struct AudioDevice {
    SDL_AudioDeviceID id = 0;
    bool subsystem_started = false;
    // Shared between the game's thread and the device's, under the lock.
    std::mutex timeline_lock;
    ToneTimeline timeline;
    // The device's thread's own.
    std::optional<SpeakerRenderer> renderer;
    ToneTimeline timeline_copy;
};
AudioDevice audio;
std::atomic<AudioBufferObserver> buffer_observer = nullptr;

// The device asks for its next buffer on its own thread; the copy of the
// timeline lets the game's thread go on while the buffer is rendered.
void fill_audio_buffer(void*, Uint8* stream, int length_bytes) {
    {
        const std::lock_guard<std::mutex> hold(audio.timeline_lock);
        audio.timeline_copy = audio.timeline;
    }
    const auto sample_count = static_cast<std::size_t>(length_bytes) / sizeof(float);
    const std::span<float> samples(reinterpret_cast<float*>(stream), sample_count);
    const double asked_ms = steady_ms();
    audio.renderer->render(audio.timeline_copy.tones(), asked_ms, samples);
    if (const AudioBufferObserver observer = buffer_observer.load())
        observer(asked_ms, audio.renderer->sample_rate_hz(), samples);
}

// The sound library reports each device it cannot open on standard error;
// the one line below says it better.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void say_no_sound() { std::fprintf(stderr, "updrift: no sound device; playing without sound\n"); }

}  // namespace

void open_audio_device() {
    snd_lib_error_set_handler(quiet_alsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say_no_sound();
        return;
    }
    audio.subsystem_started = true;
    SDL_AudioSpec wanted{};
    wanted.freq = wanted_sample_rate_hz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = wanted_buffer_samples;
    wanted.callback = fill_audio_buffer;
    SDL_AudioSpec obtained{};
    audio.id =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio.id == 0) {
        say_no_sound();
        return;
    }
    audio.renderer.emplace(obtained.freq);
    SDL_PauseAudioDevice(audio.id, 0);
}

void close_audio_device() {
    if (audio.id != 0) SDL_CloseAudioDevice(audio.id);
    audio.id = 0;
    audio.renderer.reset();
    if (audio.subsystem_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio.subsystem_started = false;
}

void observe_audio_buffers(AudioBufferObserver observer) { buffer_observer = observer; }

void start_tone(const Tone& tone) {
    const std::lock_guard<std::mutex> hold(audio.timeline_lock);
    audio.timeline.start_tone(tone, steady_ms());
}

void clear_tones() {
    const std::lock_guard<std::mutex> hold(audio.timeline_lock);
    audio.timeline.clear();
}

}  // namespace updrift::window
