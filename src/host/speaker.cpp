#include "host/speaker.h"

#include <algorithm>
#include <cmath>

namespace updrift {

namespace {

// The step of a square wave softened over one sample, so that high notes do
// not fold back into rough low ones.
double edge_correction(double phase, double phase_step) {
    if (phase < phase_step) {
        const double t = phase / phase_step;
        return t + t - t * t - 1;
    }
    if (phase > 1 - phase_step) {
        const double t = (phase - 1) / phase_step;
        return t * t + t + t + 1;
    }
    return 0;
}

double square_wave(double phase, double phase_step) {
    double half_phase = phase + 0.5;
    if (half_phase >= 1) half_phase -= 1;
    return (phase < 0.5 ? 1.0 : -1.0) + edge_correction(phase, phase_step) -
           edge_correction(half_phase, phase_step);
}

}  // namespace

double timer_pitch_hz(double freq_hz) {
    if (freq_hz <= 0) return 0;
    const double divider = std::floor(timer_base_hz / freq_hz);
    return divider >= 1 ? timer_base_hz / divider : 0;
}

// ---- The timeline ----

void ToneTimeline::drop_first(std::size_t n) {
    std::copy(tones_.begin() + static_cast<std::ptrdiff_t>(n),
              tones_.begin() + static_cast<std::ptrdiff_t>(count_), tones_.begin());
    count_ -= n;
}

void ToneTimeline::start_tone(const Tone& tone, double now_ms) {
    while (count_ > 0 && tones_[count_ - 1].start_ms >= tone.start_ms) --count_;
    if (count_ > 0 && tones_[count_ - 1].end_ms > tone.start_ms)
        tones_[count_ - 1].end_ms = tone.start_ms;
    if (tone.freq_hz <= 0 || tone.end_ms <= tone.start_ms) return;
    std::size_t finished = 0;
    while (finished < count_ && tones_[finished].end_ms < now_ms - finished_keep_ms) ++finished;
    if (finished == 0 && count_ == capacity) finished = 1;
    drop_first(finished);
    tones_[count_++] = tone;
}

// ---- The renderer ----

SpeakerRenderer::SpeakerRenderer(int sample_rate_hz)
    : sample_rate_hz_(sample_rate_hz), ramp_step_(1000.0 / sample_rate_hz / ramp_ms) {}

double SpeakerRenderer::back_end_ms_at_sample(std::int64_t sample) const {
    return anchor_back_end_ms_ +
           static_cast<double>(sample - anchor_sample_) * 1000.0 / sample_rate_hz_;
}

std::int64_t SpeakerRenderer::sample_at_back_end_ms(double t_ms) const {
    return anchor_sample_ + std::llround((t_ms - anchor_back_end_ms_) * sample_rate_hz_ / 1000.0);
}

std::int64_t SpeakerRenderer::length_samples(const Tone& tone) const {
    return std::llround((tone.end_ms - tone.start_ms) * sample_rate_hz_ / 1000.0);
}

std::int64_t SpeakerRenderer::placed_start_sample(double start_ms) const {
    for (std::size_t i = 0; i < placed_count_; ++i)
        if (placed_[i].start_ms == start_ms) return placed_[i].start_sample;
    return -1;
}

// The next buffer should begin where the back end's clock was one buffer and
// a margin ago. The sample clock moves towards that by a bounded step, or
// starts afresh when it is far off (the first buffer, a device that stalled).
void SpeakerRenderer::follow_clock(double buffer_start_ms) {
    const double clock_ms = back_end_ms_at_sample(next_sample_);
    const double error_ms = buffer_start_ms - clock_ms;
    anchor_sample_ = next_sample_;
    if (!clock_started_ || std::fabs(error_ms) > resync_ms) {
        anchor_back_end_ms_ = buffer_start_ms;
        clock_started_ = true;
        return;
    }
    anchor_back_end_ms_ =
        clock_ms + std::clamp(error_ms * follow_rate, -max_correction_ms, max_correction_ms);
}

const Tone* SpeakerRenderer::tone_of(std::span<const Tone> tones, const PlacedTone& placed) const {
    for (const Tone& tone : tones)
        if (tone.start_ms == placed.start_ms) return &tone;
    return nullptr;
}

// Forgets tones the timeline no longer holds: a later sound replaced them, or
// they ended long ago. A tone stays placed as long as the timeline holds it,
// so that it is never placed twice. The rest take the length their tone has
// now, which a later sound may have cut short.
void SpeakerRenderer::forget_tones_gone(std::span<const Tone> tones) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < placed_count_; ++i) {
        PlacedTone placed = placed_[i];
        const Tone* tone = tone_of(tones, placed);
        if (tone == nullptr) continue;
        placed.end_sample = placed.start_sample + length_samples(*tone);
        placed.pitch_hz = timer_pitch_hz(tone->freq_hz);
        placed_[kept++] = placed;
    }
    placed_count_ = kept;
}

// Gives each tone that starts before the buffer's end its place on the sample
// clock: right after the tone before it when the game started it there,
// otherwise where the clock puts it, but never over the tone before it nor
// before this buffer; a tone the device was too late for plays late, whole,
// and the silence after it shorter.
void SpeakerRenderer::place_tones(std::span<const Tone> tones, std::int64_t buffer_end) {
    for (const Tone& tone : tones) {
        if (placed_start_sample(tone.start_ms) >= 0) continue;
        std::int64_t start = sample_at_back_end_ms(tone.start_ms);
        if (start >= buffer_end) break;
        const PlacedTone* before = placed_count_ > 0 ? &placed_[placed_count_ - 1] : nullptr;
        const Tone* tone_before = before ? tone_of(tones, *before) : nullptr;
        const bool follows_on = tone_before != nullptr && tone_before->end_ms == tone.start_ms;
        if (!follows_on && tone.end_ms < back_end_ms_at_sample(next_sample_) - late_limit_ms)
            continue;
        if (follows_on) start = before->end_sample;
        if (before) {
            const double gap_ms = tone_before ? tone.start_ms - tone_before->end_ms : 0;
            const double kept_gap_ms = std::clamp(gap_ms, 0.0, shortest_late_gap_ms);
            start =
                std::max(start, before->end_sample + static_cast<std::int64_t>(std::llround(
                                                         kept_gap_ms * sample_rate_hz_ / 1000.0)));
        }
        start = std::max(start, next_sample_);
        if (placed_count_ == max_placed) {
            std::copy(placed_.begin() + 1, placed_.end(), placed_.begin());
            --placed_count_;
        }
        placed_[placed_count_++] = PlacedTone{tone.start_ms, start, start + length_samples(tone),
                                              timer_pitch_hz(tone.freq_hz)};
    }
}

// The wave fades in over the ramp from a tone's first sample and out over the
// ramp from its end, so that its length holds between the ramps' midpoints.
float SpeakerRenderer::next_sample_value(bool sounding, double freq_hz) {
    if (sounding) wave_freq_hz_ = freq_hz;
    amplitude_ =
        sounding ? std::min(1.0, amplitude_ + ramp_step_) : std::max(0.0, amplitude_ - ramp_step_);
    const double phase_step = wave_freq_hz_ / sample_rate_hz_;
    if (amplitude_ <= 0 || phase_step <= 0 || phase_step >= 0.5) return 0;
    const double value = square_wave(phase_, phase_step);
    phase_ += phase_step;
    if (phase_ >= 1) phase_ -= 1;
    return static_cast<float>(volume * amplitude_ * value);
}

void SpeakerRenderer::render(std::span<const Tone> tones, double back_end_now_ms,
                             std::span<float> out) {
    const auto count = static_cast<std::int64_t>(out.size());
    follow_clock(back_end_now_ms - static_cast<double>(count) * 1000.0 / sample_rate_hz_ -
                 margin_ms);
    forget_tones_gone(tones);
    place_tones(tones, next_sample_ + count);
    std::size_t current = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t sample = next_sample_ + i;
        while (current < placed_count_ && placed_[current].end_sample <= sample) ++current;
        const bool sounding = current < placed_count_ && placed_[current].start_sample <= sample;
        out[static_cast<std::size_t>(i)] =
            next_sample_value(sounding, sounding ? placed_[current].pitch_hz : 0);
    }
    next_sample_ += count;
}

}  // namespace updrift
