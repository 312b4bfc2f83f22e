// A recording replayed headlessly to tell what happened in it: its rounds,
// their frames, ends and scores, the record it leaves and the game's time.
// For updrift-sim --verify and for a score server that calls it in-process.
// It replays in a folder of its own, removed afterwards, with copies of the
// pictures; it writes no file of the caller's and throws nothing. It moves
// the process into that folder for the replay and back, and uses the
// platform layer, of which a process has one: one call at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace updrift::headless {

class ReplayFolder;

struct VerifyLimits {
    std::size_t most_bytes = 256 * 1024;    // a longer recording is refused unread
    std::uint64_t most_frames = 1'000'000;  // in one round; 0: no limit
    // A recording of many rounds, each within most_frames, could still take
    // its replay long: the frames of all rounds together, and the replay's
    // wall-clock time, are bounded too (0: no limit).
    std::uint64_t most_total_frames = 0;
    std::uint64_t most_replay_ms = 0;
    // Replay with pictures other than the recording's, instead of refusing.
    bool other_pictures = false;
};

// The folder the pictures are copied from.
struct PicturesDir {
    std::filesystem::path folder;
};

struct VerifiedRound {
    int level = 0;             // 1 to 5
    std::uint64_t frames = 0;  // frames played, the last one's included
    // "left_play_area", "touched_danger", or "unfinished" when the recording
    // stops in the round.
    std::string end;
    // The score the game compares with the best, and saves when it beats it.
    float score = 0;
    // The game's clock when the round ended (or when the recording stops in
    // it): no key recorded later can have changed it.
    double end_ms = 0;
};

struct VerifyResult {
    std::string error;  // empty when the recording was verified
    int version = 0;
    std::vector<VerifiedRound> rounds;
    std::string best_name;  // what "dats.qel" holds at the end
    float best_score = 0;
    double game_ms = 0;  // the game's clock at the end
    // The pictures whose digests differ from the recording's, ", " between
    // (only with VerifyLimits::other_pictures).
    std::string other_pictures;
};

// game is the game's program start (updrift::program_start), which the back
// end does not know by itself.
VerifyResult verify_recording(std::string_view recording, const VerifyLimits& limits,
                              const PicturesDir& pictures, const std::function<void()>& game);

// Replays one recording after another in one folder, kept for its life,
// whose pictures are copied and digested once, when the first replay needs
// them: for a server that verifies game after game, where making and
// removing a folder of copies for each would cost more than the replay.
// Pictures changed on disk afterwards are not seen.
class Verifier {
public:
    explicit Verifier(PicturesDir pictures);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;
    const PicturesDir& pictures() const { return pictures_; }
    // As verify_recording.
    VerifyResult verify(std::string_view recording, const VerifyLimits& limits,
                        const std::function<void()>& game);

private:
    VerifyResult verify_or_throw(std::string_view text, const VerifyLimits& limits,
                                 const std::function<void()>& game);
    bool ready_folder(std::string_view record, std::string& error);
    PicturesDir pictures_;
    std::unique_ptr<ReplayFolder> folder_;  // none until a replay needs it
    std::array<std::string, 4> digests_;
};

// The result as one JSON object: format, rounds, best and game_ms.
std::string verify_json(const VerifyResult& result);

}  // namespace updrift::headless
