// The PC speaker as samples: the tones the game has started, on the back
// end's clock (Backend::now_ms), and the square wave they make at any sample
// rate. No device, no
// threads: a back end keeps a ToneTimeline on the game's side, hands a copy
// to a SpeakerRenderer on the device's side, and the renderer fills each
// buffer the device asks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace updrift {

// The rate of the PC's timer chip, which both sets the speaker's pitch and
// steps the queue of sounds.
inline constexpr double timer_base_hz = 1193180;

// The timer chip divides its rate by a whole number, so the speaker plays
// timer_base_hz / floor(timer_base_hz / freq_hz): 425 Hz sounds at 425.07 Hz.
double timer_pitch_hz(double freq_hz);

struct Tone {
    double freq_hz = 0;
    double start_ms = 0;  // on the back end's clock
    double end_ms = 0;
};

// The tones to come and those just played, in time order, never overlapping.
class ToneTimeline {
public:
    static constexpr std::size_t capacity = 64;
    // How long a finished tone is kept for a device that renders late.
    static constexpr double finished_keep_ms = 500;

    // A sound starting at tone.start_ms replaces every tone from then on and
    // cuts short the one it interrupts; a silent one (0 Hz) only does that.
    // Tones finished long before now_ms make room; when the timeline is still
    // full, the oldest goes.
    void start_tone(const Tone& tone, double now_ms);
    void clear() { count_ = 0; }
    std::span<const Tone> tones() const { return {tones_.data(), count_}; }

private:
    void drop_first(std::size_t n);

    std::array<Tone, capacity> tones_{};
    std::size_t count_ = 0;
};

// Turns the timeline into samples, buffer after buffer. Each buffer plays the
// stretch of the back end's clock that has just gone by, so every tone has
// been started when its first sample is made. The stretch is placed on the
// device's own sample clock: a tone starts where the clock puts it and lasts
// its length in samples, whatever the device's real rate; the sample clock
// follows the back end's by a bounded correction per buffer, so a late or
// drifting device shifts where tones start, never how long they last.
class SpeakerRenderer {
public:
    static constexpr double volume = 0.15;
    static constexpr double ramp_ms = 1;         // fade in and out, against clicks
    static constexpr double margin_ms = 3;       // for buffers asked for a little early
    static constexpr double follow_rate = 0.25;  // share of the clock's error corrected per buffer
    static constexpr double max_correction_ms = 1;  // per buffer: a device up to 10 % off its rate
    static constexpr double resync_ms = 30;         // this far off: start the clock afresh
    // A device that stalled still plays, late but whole, a tone that ended
    // up to this long before it came back; older ones are let go.
    static constexpr double late_limit_ms = 250;
    // Late tones catch up by shortening the silence between them, down to
    // this much, so that each still stands on its own.
    static constexpr double shortest_late_gap_ms = 20;

    explicit SpeakerRenderer(int sample_rate_hz);

    // Fills every sample of out, no more, with what follows the last buffer.
    // back_end_now_ms is the back end's clock when the device asks.
    void render(std::span<const Tone> tones, double back_end_now_ms, std::span<float> out);

    int sample_rate_hz() const { return sample_rate_hz_; }
    // Where the renderer placed the tone starting at start_ms, or -1.
    std::int64_t placed_start_sample(double start_ms) const;

private:
    struct PlacedTone {
        double start_ms = 0;
        std::int64_t start_sample = 0;
        std::int64_t end_sample = 0;
        double pitch_hz = 0;
    };
    static constexpr std::size_t max_placed = ToneTimeline::capacity;

    void follow_clock(double buffer_start_ms);
    double back_end_ms_at_sample(std::int64_t sample) const;
    std::int64_t sample_at_back_end_ms(double t_ms) const;
    std::int64_t length_samples(const Tone& tone) const;
    void place_tones(std::span<const Tone> tones, std::int64_t buffer_end);
    void forget_tones_gone(std::span<const Tone> tones);
    const Tone* tone_of(std::span<const Tone> tones, const PlacedTone& placed) const;
    float next_sample_value(bool sounding, double freq_hz);

    int sample_rate_hz_;
    double ramp_step_;
    // The sample clock: sample anchor_sample_ plays anchor_back_end_ms_ on the
    // back end's clock.
    bool clock_started_ = false;
    std::int64_t anchor_sample_ = 0;
    double anchor_back_end_ms_ = 0;
    std::int64_t next_sample_ = 0;
    std::array<PlacedTone, max_placed> placed_{};
    std::size_t placed_count_ = 0;
    // The wave.
    double phase_ = 0;  // 0 to 1 through one period
    double wave_freq_hz_ = 0;
    double amplitude_ = 0;
};

}  // namespace updrift
