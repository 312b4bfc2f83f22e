#include "host/awaited_keys.h"

#include <array>

namespace updrift {

namespace {

constexpr std::array<OfferedKey, 1> any_key_keys{{{"Go on", "\r"}}};
constexpr std::array<OfferedKey, 3> menu_keys{{{"1", "1"}, {"2", "2"}, {"3", "3"}}};
constexpr std::array<OfferedKey, 5> difficulty_keys{
    {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}}};
constexpr std::array<OfferedKey, 2> steering_keys{
    {{"Left", left_arrow_key}, {"Right", right_arrow_key}}};
constexpr std::array<OfferedKey, 2> name_keys{{{"Enter", "\r"}, {"Backspace", "\b"}}};
constexpr std::array<OfferedKey, 2> play_again_keys{{{"y", "y"}, {"n", "n"}}};

// The texts the game prints when a round has ended, at the start of a line.
constexpr std::string_view name_question = "Your Name (11 letters max): ";
constexpr std::string_view play_again_question = "Do you want to play again?";

bool is_level_key(std::string_view key) {
    return key.size() == 1 && key[0] >= '1' && key[0] <= '5';
}

// A print event's text is "ROW\tCOLUMN\tTEXT".
std::string_view printed_text(std::string_view event_text) {
    for (int field = 0; field < 2; ++field) {
        const auto tab = event_text.find('\t');
        if (tab == std::string_view::npos) return {};
        event_text.remove_prefix(tab + 1);
    }
    return event_text;
}

}  // namespace

std::string_view awaited_name(Awaited awaited) {
    switch (awaited) {
    case Awaited::nothing: return "nothing";
    case Awaited::any_key: return "any_key";
    case Awaited::menu_choice: return "menu_choice";
    case Awaited::difficulty: return "difficulty";
    case Awaited::steering: return "steering";
    case Awaited::typed_name: return "typed_name";
    case Awaited::play_again: return "play_again";
    }
    return "nothing";
}

std::span<const OfferedKey> offered_keys(Awaited awaited) {
    switch (awaited) {
    case Awaited::nothing: return {};
    case Awaited::any_key: return any_key_keys;
    case Awaited::menu_choice: return menu_keys;
    case Awaited::difficulty: return difficulty_keys;
    case Awaited::steering: return steering_keys;
    case Awaited::typed_name: return name_keys;
    case Awaited::play_again: return play_again_keys;
    }
    return {};
}

std::string_view pc_key_for_pad_button(Awaited awaited, PadButton button) {
    if (awaited == Awaited::steering) return {};
    const auto keys = offered_keys(awaited);
    const auto place = button == PadButton::start ? 0 : static_cast<std::size_t>(button);
    return place < keys.size() ? keys[place].pc_key : std::string_view{};
}

// Each picture is shown at one place in the game; the level key starts the
// round; the round's end is told by the questions it prints. A name or score
// printed on the high-score screen, or a name typed at the question, is never
// taken for a question: prints count only during and after a round.
void AwaitedKeys::note_event(std::string_view kind, std::string_view text) {
    if (kind == "load") {
        if (text == "title.efx" || text == "high.efx") awaited_ = Awaited::any_key;
        else if (text == "main.efx") awaited_ = Awaited::menu_choice;
        else if (text == "sprites.efx") awaited_ = Awaited::difficulty;
    } else if (kind == "key") {
        if (awaited_ == Awaited::difficulty && is_level_key(text)) awaited_ = Awaited::steering;
    } else if (kind == "print") {
        note_printed(printed_text(text));
    } else if (kind == "stop" || kind == "end") {
        awaited_ = Awaited::nothing;
    }
}

void AwaitedKeys::note_printed(std::string_view text) {
    if (awaited_ != Awaited::steering && awaited_ != Awaited::typed_name) return;
    if (text.starts_with(name_question)) awaited_ = Awaited::typed_name;
    else if (text == play_again_question) awaited_ = Awaited::play_again;
}

void AwaitedKeysSink::write_line(std::string_view line) {
    const TraceEvent event = trace_event_of(line);
    keys_.note_event(event.kind, event.text);
    if (next_ != nullptr && !next_->reader_gone()) next_->write_line(line);
}

void AwaitedKeysSink::flush() {
    if (next_ != nullptr && !next_->reader_gone()) next_->flush();
}

}  // namespace updrift
