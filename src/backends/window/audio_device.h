// The speaker through an SDL audio device: the game's thread starts tones on
// a timeline, the device's thread renders them.
#pragma once

#include <span>

#include "host/speaker.h"

namespace updrift::window {

// Opens the device (on the window's thread, once SDL runs); without one the
// game plays on in silence, and says so once.
void open_audio_device();
void close_audio_device();

// For measuring what the device was given: called on the device's thread
// after each buffer, with the time the device asked for it.
using AudioBufferObserver = void (*)(double asked_ms, int sample_rate_hz,
                                     std::span<const float> samples);
void observe_audio_buffers(AudioBufferObserver observer);

// The game's thread.
void start_tone(const Tone& tone);
void clear_tones();

}  // namespace updrift::window
