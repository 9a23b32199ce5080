#include "machine/hardware/keyboard.h"

#include "machine/hardware/frontend.h"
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

Keyboard::Keyboard(FrontEnd& frontEnd, MachineClock& clock, StopNotice stop, ByteInput* input)
    : frontEnd_(frontEnd), clock_(clock), stop_(stop), input_(input) {}

void Keyboard::CheckStop() {
  if (stop_.pending != nullptr && *stop_.pending != 0) throw ProgramEnd{128 + *stop_.pending};
}

KeyText Keyboard::PollKey(PollSite site) {
  last_ = NextKey(site);
  return last_;
}

std::optional<Keystroke> Keyboard::TakeKey(PollSite site) {
  if (!keepEveryPress_) return buffer_.Take();
  return buffer_.TakeFirst([site](Keystroke k) {
    const std::optional<KeyText> text = KeyTextOf(k);
    return !text || !ActedOnSomewhere(*text) || ActsOn(site, *text);
  });
}

KeyText Keyboard::NextKey(PollSite site) {
  CheckStop();
  const Phase phase = site == PollSite::kFrameAdvance ? Phase::kDrawing : Phase::kPlayback;
  frontEnd_.Sync(Poll{clock_.Now(), phase}, buffer_);
  CheckStop();
  if (input_ == nullptr) {
    std::optional<Keystroke> k = TakeKey(site);
    if (!k) return {};
    return KeyTextOf(*k).value_or(KeyText{});
  }
  // Redirected input: the next byte, whatever the keyboard does.
  for (;;) {
    std::uint8_t byte = 0;
    switch (input_->Next(byte)) {
      case ByteInput::Result::kByte:
        return KeyText(1, static_cast<char>(byte));
      case ByteInput::Result::kEnd:
        throw ProgramEnd{0};
      case ByteInput::Result::kWoken:
        CheckStop();
        break;
    }
  }
}

}  // namespace starburst
