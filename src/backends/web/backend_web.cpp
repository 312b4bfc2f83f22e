// The web back end. The game keeps its plain blocking code: each of its waits
// becomes a sleep through Asyncify, which hands control back to the browser
// until the time is up or, while the game waits for a key, until a key comes.
// Everything the page does (canvas, keys, audio, the lasting store) is in
// web_glue.js; this side decides what to show, when, and on which clock.
#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "backends/web/cores/page_keys.h"
#include "backends/web/cores/saved_record.h"
#include "backends/web/page_picture_digests.h"
#include "backends/web/web_backend.h"
#include "host/awaited_keys.h"
#include "host/backend.h"
#include "host/game_clock.h"
#include "host/host.h"
#include "host/key_transit.h"
#include "host/pc_keys.h"
#include "host/recording.h"
#include "host/replay_pace.h"
#include "host/speaker.h"
#include "host/trace.h"
#include "platform/platform.h"

// Provided by web_glue.js.
extern "C" {
void updrift_web_start(double volume, double ramp_ms);
void updrift_web_present(const std::uint8_t* rgba);
void updrift_web_wait_for_key();
void updrift_web_tone(double freq_hz, double start_real_ms, double end_real_ms);
void updrift_web_cut_tones(double from_real_ms);
double updrift_web_time_of_day();
void updrift_web_trace(const char* line, double real_ms);
void updrift_web_store_record();
void updrift_web_report(const char* message);
void updrift_web_ended(int status);
void updrift_web_take_watched();
void updrift_web_watching(int paused, int speed);
void updrift_web_awaiting(const char* name, const char* labels, const std::uint8_t* keys,
                          int keys_length);
}

namespace updrift::web {
namespace {

// The game runs in the folder the build packed its files into.
const char* const game_dir = "/game";
const char* const game_record_path = "/game/dats.qel";
const char* const saved_record_path = "/saved/dats.qel";

// A recording watched in the page: its keys enter the queue at their times
// on the game's clock, as in the window's replay; the watcher's keys steer
// it and never reach the game.
struct WatchedKey {
    double at_ms;
    std::string key;
};
struct Watching {
    bool on = false;
    double clock_seconds = 0;
    std::vector<WatchedKey> keys;
    std::size_t next = 0;
    ReplayPace pace{0};

    bool over() const { return next >= keys.size(); }
    void hand_over_due() {
        for (; !over() && keys[next].at_ms <= game_clock_ms(); ++next)
            keyboard_push(keys[next].key);
    }
};
Watching watching;

struct Page {
    double started_real_ms = 0;  // the back end's clock counts from here
    SavedRecord record{game_record_path, saved_record_path};
    std::vector<std::string> keys_arrived;    // by the page's key handler, oldest first
    Awaited told_awaited = Awaited::nothing;  // what the page was last told the game waits for
    bool shown_once = false;
    std::array<std::uint8_t, screen_bytes> shown_pixels{};
    Palette shown_palette{};
    std::array<std::uint8_t, screen_bytes * 4> rgba{};
};
Page page;

// The canvas gets the screen whenever the game waits and it has changed.
void show_screen() {
    if (page.shown_once && page.shown_pixels == display.pixels &&
        page.shown_palette == display.palette) {
        return;
    }
    page.shown_once = true;
    page.shown_pixels = display.pixels;
    page.shown_palette = display.palette;
    const auto rgb = eight_bit_colours(display.palette);
    std::array<std::array<std::uint8_t, 4>, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {rgb[i][0], rgb[i][1], rgb[i][2], 255};
    std::uint8_t* out = page.rgba.data();
    for (const std::uint8_t index : display.pixels) {
        std::memcpy(out, colours[index].data(), 4);
        out += 4;
    }
    updrift_web_present(page.rgba.data());
}

// The session's recording, whole in memory, for the page's "Save this game".
class PageRecording final : public LineSink {
public:
    void write_line(std::string_view line) override {
        text.append(line);
        text += '\n';
    }
    std::string text;
};
PageRecording page_recording;

// The record the game is about to read; the header says what it held, as
// the window's does.
std::string record_at_start() {
    std::string bytes;
    const int fd = ::open(game_record_path, O_RDONLY);
    if (fd < 0) return bytes;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

void start_page_recording() {
    RecordingHeader header;
    for (std::size_t i = 0; i < header.picture_digests.size(); ++i)
        header.picture_digests[i] = picture_digests[i];
    header.record = record_at_start();
    page_recording.text.clear();
    start_recording(&page_recording, header_lines_after_clock(header));
}

void keep_record(SavedRecord::Outcome outcome, const std::string& error) {
    if (outcome == SavedRecord::Outcome::stored) updrift_web_store_record();
    if (outcome == SavedRecord::Outcome::failed) {
        updrift_web_report(("The record could not be kept: " + error).c_str());
    }
}

// The game writes its record just before it waits for a key (the name has
// been typed, the play-again question follows) or ends.
void keep_record_if_written() {
    if (watching.on) return;  // the player's record stays as it was
    std::string error;
    keep_record(page.record.save_if_changed(error), error);
}

// The page's controls offer the keys the game waits for.
void tell_page_awaited(Awaited awaited) {
    const OfferedKeysForPage offered = offered_keys_for_page(awaited);
    updrift_web_awaiting(offered.name.c_str(), offered.labels.c_str(), offered.keys.data(),
                         static_cast<int>(offered.keys.size()));
}

// The trace goes to the page line by line, stamped on the game's clock, as
// the headless runner's is; the real time goes beside it, for pacing. It
// comes through what the game waits for, which the page hears of as soon as
// it changes.
class PageTrace final : public LineSink {
public:
    void write_line(std::string_view line) override;

private:
    std::string text_;
};
PageTrace page_trace;
AwaitedKeysSink awaited_trace{&page_trace};

void PageTrace::write_line(std::string_view line) {
    text_.assign(line);
    updrift_web_trace(text_.c_str(), emscripten_get_now());
    if (awaited_trace.awaited() != page.told_awaited) {
        page.told_awaited = awaited_trace.awaited();
        tell_page_awaited(page.told_awaited);
    }
}

// A key from the page's controls joins those the key handler gave, up to the
// same number; a key text the PC's keyboard could not give is refused.
bool take_key_from_page(std::string_view key) {
    if (!is_pc_key_text(key)) return false;
    if (page.keys_arrived.size() >= max_keys_held_for_game) return false;
    page.keys_arrived.emplace_back(key);
    return true;
}

class WebBackend final : public backend::Backend {
public:
    void start() override {
        page = Page{};
        updrift_web_start(SpeakerRenderer::volume, SpeakerRenderer::ramp_ms);
        if (::chdir(game_dir) != 0) updrift_web_report("The game's files are missing.");
        page.started_real_ms = emscripten_get_now();
        awaited_trace = AwaitedKeysSink{&page_trace};
        start_trace(&awaited_trace, TraceClock::game);
        updrift_web_take_watched();
        if (watching.on) return start_watching();
        std::string error;
        keep_record(page.record.restore_or_seed(error), error);
        start_page_recording();
    }

    double now_ms() override {
        const double real_ms = emscripten_get_now() - page.started_real_ms;
        return watching.on ? watching.pace.replay_ms(real_ms) : real_ms;
    }

    // The keys go in transit: they enter the queue where the game's clock
    // moves on, as the headless runner hands over its scripted keys.
    void pump_events() override {
        std::vector<std::string> keys;
        keys.swap(page.keys_arrived);
        for (const std::string& key : keys) {
            if (watching.on) steer_watching(key);
            else key_arrived(key);
        }
        if (watching.on) watching.hand_over_due();
    }

    // The browser's timers count whole milliseconds and may fire late; the
    // game queues its next sound one timer step (1.7 ms) before the last one
    // ends, so a wake that late still starts it on time. While a recording
    // is watched, the wait ends when the replay's clock reaches t_ms, which
    // moves as the watcher changes its pace, so it sleeps in short steps.
    void wait_until_ms(double t_ms) override {
        show_screen();
        for (;;) {
            const double sleep_ms = real_ms_for(t_ms) - real_now_ms();
            if (sleep_ms < 1) return;
            if (!watching.on) return emscripten_sleep(static_cast<unsigned>(sleep_ms));
            emscripten_sleep(static_cast<unsigned>(std::min(sleep_ms, watch_step_ms)));
            pump_watcher_keys();
        }
    }

    void wait_for_input() override {
        show_screen();
        if (watching.on) return wait_for_watched_key();
        keep_record_if_written();
        if (page.keys_arrived.empty()) updrift_web_wait_for_key();
    }

    // As in the window: a sound replaces whatever was still to play from its
    // start, and sounds at the pitch the PC's timer chip gives, as loud.
    void speaker(double freq_hz, double start_ms, double end_ms) override {
        if (watching.on && !watching.pace.sound_plays()) return;
        const double start_real_ms = page.started_real_ms + real_ms_for(start_ms);
        updrift_web_cut_tones(start_real_ms);
        if (freq_hz > 0 && end_ms > start_ms) {
            updrift_web_tone(timer_pitch_hz(freq_hz), start_real_ms,
                             page.started_real_ms + real_ms_for(end_ms));
        }
    }

    double time_of_day_seconds() override { return updrift_web_time_of_day(); }

    void finish() override {
        show_screen();
        keep_record_if_written();
    }

private:
    static constexpr double watch_step_ms = 20;

    double real_now_ms() const { return emscripten_get_now() - page.started_real_ms; }
    double real_ms_for(double t_ms) const {
        return watching.on ? watching.pace.real_ms_for(t_ms) : t_ms;
    }

    // The recording's record is in the game's folder already; the player's
    // own is neither read nor written while it plays.
    void start_watching() {
        set_time_of_day_at_start(watching.clock_seconds);
        watching.pace = ReplayPace(0);
        updrift_web_watching(0, 1);
    }

    void pump_watcher_keys() {
        std::vector<std::string> keys;
        keys.swap(page.keys_arrived);
        for (const std::string& key : keys) steer_watching(key);
    }

    // Space pauses and goes on, f steps the speed, Escape stops, as in the
    // window.
    void steer_watching(const std::string& key) {
        if (key == "\x1b") throw ProgramExit{0, "exit"};
        if (key == " ") watching.pace.toggle_pause(real_now_ms());
        else if (key == "f" || key == "F") watching.pace.next_speed(real_now_ms());
        else return;
        if (!watching.pace.sound_plays()) updrift_web_cut_tones(emscripten_get_now());
        updrift_web_watching(watching.pace.paused() ? 1 : 0, watching.pace.speed());
    }

    // The headless runner jumps its clock to the next key; the page lets the
    // same stretch of the replay's clock pass first. A recording whose keys
    // are all in is over.
    void wait_for_watched_key() {
        if (watching.over()) throw ProgramExit{0, "idle"};
        const double key_at_ms = watching.keys[watching.next].at_ms;
        wait_until_ms(now_ms() + (key_at_ms - game_clock_ms()));
        set_game_clock_ms(std::max(game_clock_ms(), key_at_ms));
        watching.hand_over_due();
    }
};

WebBackend web_backend_instance;

}  // namespace
}  // namespace updrift::web

// Called by the page's key handler, while the game sleeps: the key's place on
// the keyboard (KeyboardEvent.code), the text it types and the modifiers.
// Gives 1 when the key went to the game.
extern "C" EMSCRIPTEN_KEEPALIVE int updrift_web_key_down(const char* code, const char* text,
                                                         int shift, int ctrl, int alt,
                                                         int num_lock) {
    using namespace updrift;
    const KeyModifiers modifiers{shift != 0, ctrl != 0, alt != 0, num_lock != 0};
    std::vector<std::string> keys;
    std::string key = pc_key_for_code(code, modifiers);
    if (!key.empty()) keys.push_back(std::move(key));
    else if (!modifiers.ctrl && !modifiers.alt) keys = pc_keys_for_text(text);
    auto& arrived = web::page.keys_arrived;
    for (std::string& k : keys) {
        if (arrived.size() < max_keys_held_for_game) arrived.push_back(std::move(k));
    }
    return keys.empty() ? 0 : 1;
}

// Called by the page's controls, while the game sleeps: a key text as the
// PC's keyboard gave it (a character, a control code, or code 0 and a scan
// code). Gives 1 when the key went to the game.
extern "C" EMSCRIPTEN_KEEPALIVE int updrift_web_type_pc_key(const char* key, int length) {
    if (key == nullptr || length < 0) return 0;
    return updrift::web::take_key_from_page({key, static_cast<std::size_t>(length)}) ? 1 : 0;
}

// A held D-pad, stick or pad on the screen steers as an arrow key: direction
// below 0 is left, above 0 right.
extern "C" EMSCRIPTEN_KEEPALIVE int updrift_web_steer(int direction) {
    using namespace updrift;
    if (direction == 0) return 0;
    return web::take_key_from_page(direction < 0 ? left_arrow_key : right_arrow_key) ? 1 : 0;
}

// A gamepad's button went down (its PadButton number): it types what the
// window's gamepad types for it at this wait, when anything.
extern "C" EMSCRIPTEN_KEEPALIVE int updrift_web_pad_button(int button) {
    using namespace updrift;
    if (button < static_cast<int>(PadButton::south) || button > static_cast<int>(PadButton::start))
        return 0;
    const auto key =
        pc_key_for_pad_button(web::awaited_trace.awaited(), static_cast<PadButton>(button));
    return !key.empty() && web::take_key_from_page(key) ? 1 : 0;
}

// The page hands over a recording to watch, before the game starts: its
// clock, then each key with its time, in the recording's order.
// Gives 0 when it was played with other pictures than the page's own
// (digests: the recording's four, one to a line), which would be another game.
extern "C" EMSCRIPTEN_KEEPALIVE int updrift_web_watch(double clock_seconds, double frame_ms,
                                                      const char* digests) {
    using namespace updrift;
    std::string own;
    for (const char* digest : web::picture_digests) own += std::string(digest) + "\n";
    if (digests == nullptr || own != digests) return 0;
    web::watching = web::Watching{};
    web::watching.on = true;
    web::watching.clock_seconds = clock_seconds;
    set_frame_work_ms(frame_ms);
    return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE int updrift_web_watch_key(double at_ms, const char* key,
                                                          int length) {
    using namespace updrift;
    if (key == nullptr || length < 0) return 0;
    const std::string_view text{key, static_cast<std::size_t>(length)};
    auto& keys = web::watching.keys;
    if (!web::is_pc_key_text(text) || (!keys.empty() && at_ms < keys.back().at_ms)) return 0;
    keys.push_back({at_ms, std::string(text)});
    return 1;
}

// The session's recording so far, for the page to offer as a file.
extern "C" EMSCRIPTEN_KEEPALIVE const char* updrift_web_recording() {
    return updrift::web::page_recording.text.c_str();
}

namespace updrift {

backend::Backend& web_backend() { return web::web_backend_instance; }

void tell_page_game_ended(int status) { updrift_web_ended(status); }

}  // namespace updrift
