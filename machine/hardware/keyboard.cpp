#include "machine/hardware/keyboard.h"

#include "machine/hardware/pacing.h"

namespace starburst {
namespace {

// Extended keys that give a two-byte text: the function keys alone and with
// Shift, Ctrl or Alt, Alt with a letter or a digit, the cursor and editing
// keys, Shift+Tab, and Ctrl with the arrows, Home, End and the page keys.
bool GivesExtendedText(std::uint8_t scan) {
  auto within = [scan](std::uint8_t first, std::uint8_t last) {
    return scan >= first && scan <= last;
  };
  return scan == kScanDigit2 || scan == kScanTab || within(kScanQ, kScanP) ||
         within(kScanA, kScanL) || within(kScanZ, kScanM) || within(kScanF1, kScanF10) ||
         within(kScanHome, kScanPageUp) || scan == kScanLeft || scan == kScanRight ||
         within(kScanEnd, kScanAltF12);
}

// Whether `site` acts on the key, and whether any site does: the frame
// advance and the playback's step act on the same key, Enter.
bool ActsOn(PollSite site, const KeyText& text) {
  if (site != PollSite::kSpeedControl) return text == kEnterText;
  return text == kEscText || SecondChar(text) == char(kScanLeft) ||
         SecondChar(text) == char(kScanRight);
}
bool ActedOnSomewhere(const KeyText& text) {
  return ActsOn(PollSite::kFrameAdvance, text) || ActsOn(PollSite::kSpeedControl, text);
}

}  // namespace

std::optional<KeyText> KeyTextOf(Keystroke k) {
  std::uint8_t c = k.character;
  // The keys that an enhanced keyboard adds come with 224 or 240 and read
  // like their keypad twins.
  if (c == 224 || c == 240) c = 0;
  if (c == 253) return std::nullopt;
  if (c != 0) return KeyText(1, static_cast<char>(c));
  if (!GivesExtendedText(k.scan)) return std::nullopt;  // Ctrl+Break among them
  return KeyText{'\0', static_cast<char>(k.scan)};
}

bool KeyBuffer::Push(Keystroke k) {
  if (keys_.size() >= kCapacity) return false;
  keys_.push_back(k);
  return true;
}

std::optional<Keystroke> KeyBuffer::Take() {
  if (keys_.empty()) return std::nullopt;
  Keystroke k = keys_.front();
  keys_.pop_front();
  return k;
}

Keyboard::Keyboard(MachineClock& clock, KeyboardSettings settings)
    : clock_(clock), settings_(settings) {}

void Keyboard::CheckStop() {
  if (settings_.stop == nullptr) return;
  if (const int status = settings_.stop->Status(); status != 0) throw ProgramEnd{status};
}

std::optional<Keystroke> Keyboard::TakeKey(PollSite site) {
  if (!settings_.keepEveryPress) return buffer_.Take();
  return buffer_.TakeFirst([site](Keystroke k) {
    const std::optional<KeyText> text = KeyTextOf(k);
    return !text || !ActedOnSomewhere(*text) || ActsOn(site, *text);
  });
}

Task<KeyText> Keyboard::PollKey(PollSite site) {
  CheckStop();
  const Phase phase = site == PollSite::kFrameAdvance ? Phase::kDrawing : Phase::kPlayback;
  co_await waits_.Stop(Wait{Wait::Kind::kPoll, Poll{clock_.Now(), phase}});
  CheckStop();
  if (settings_.input == nullptr) {
    const std::optional<Keystroke> k = TakeKey(site);
    last_ = k ? KeyTextOf(*k).value_or(KeyText{}) : KeyText{};
    co_return last_;
  }
  // Redirected input: the next byte, whatever the keyboard does.
  for (;;) {
    std::uint8_t byte = 0;
    switch (settings_.input->Next(byte)) {
      case ByteInput::Result::kByte:
        last_ = KeyText(1, static_cast<char>(byte));
        co_return last_;
      case ByteInput::Result::kEnd:
        throw ProgramEnd{0};
      case ByteInput::Result::kWait:
        co_await waits_.Stop(Wait{Wait::Kind::kInput, Poll{clock_.Now(), phase}});
        CheckStop();
        break;
    }
  }
}

}  // namespace starburst
