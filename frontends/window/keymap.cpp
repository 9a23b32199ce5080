/*
 * Turns an SDL key press into a character and scan code by trying rules in a fixed order: keys
 * known by their place, the keypad, the function keys, and last the symbol the layout gives. Each
 * helper returns nothing for a key that is not its own, which lets KeystrokeOf go on to the next
 * rule. No state is kept between presses, so the modifiers come from the event itself.
 */
#include "frontends/window/keymap.h"

#include <cstring>

namespace starburst {
namespace {

// A keystroke without a character: the zero leaves the scan code alone to identify the key.
constexpr Keystroke Extended(std::uint8_t scan) { return Keystroke{0, scan}; }

// The two strings pair by index: '2' is at index 1 of kPlain and gives '@', index 1 of kShift. A
// character not listed comes back unchanged.
char Shifted(char c) {
  static constexpr char kPlain[] = "1234567890-=[]\\;',./`";
  static constexpr char kShift[] = "!@#$%^&*()_+{}|:\"<>?~";
  const char* at = std::strchr(kPlain, c);
  return at != nullptr && *at != '\0' ? kShift[at - kPlain] : c;
}

// With Num Lock a pad key gives its digit but the pad's scan code; without it, the cursor key in
// the same row. The 5 has no cursor key, and its SDL symbol lies outside the ranges tested later,
// so it then gives nothing.
std::optional<Keystroke> KeypadKey(SDL_Scancode code, bool numLock) {
  struct Pad {
    SDL_Scancode code;
    char digit;
    std::uint8_t scan;
    std::optional<Keystroke> cursor;
  };
  static const Pad kPad[] = {
      {SDL_SCANCODE_KP_7, '7', kScanHome, kHomeKey},
      {SDL_SCANCODE_KP_8, '8', kScanUp, kUpKey},
      {SDL_SCANCODE_KP_9, '9', kScanPageUp, kPageUpKey},
      {SDL_SCANCODE_KP_4, '4', kScanLeft, kLeftKey},
      {SDL_SCANCODE_KP_5, '5', kScanKeypad5, {}},
      {SDL_SCANCODE_KP_6, '6', kScanRight, kRightKey},
      {SDL_SCANCODE_KP_1, '1', kScanEnd, kEndKey},
      {SDL_SCANCODE_KP_2, '2', kScanDown, kDownKey},
      {SDL_SCANCODE_KP_3, '3', kScanPageDown, kPageDownKey},
      {SDL_SCANCODE_KP_0, '0', kScanInsert, kInsertKey},
      {SDL_SCANCODE_KP_PERIOD, '.', kScanDelete, kDeleteKey},
  };
  for (const Pad& p : kPad) {
    if (p.code != code) continue;
    if (numLock) return Keystroke{static_cast<std::uint8_t>(p.digit), p.scan};
    return p.cursor;
  }
  return std::nullopt;
}

// F1 to F10 and F12, alone or with Shift, Ctrl or Alt.
std::optional<Keystroke> FunctionKey(SDL_Scancode code, bool shift, bool ctrl, bool alt) {
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
    // SDL numbers F1 to F10 in sequence, so F3 has n = 2 and gets the base code plus 2. With
    // several modifiers held, Alt wins over Ctrl and Ctrl over Shift.
    int n = code - SDL_SCANCODE_F1;
    int base = alt ? kScanAltF1 : ctrl ? kScanCtrlF1 : shift ? kScanShiftF1 : kScanF1;
    return Extended(static_cast<std::uint8_t>(base + n));
  }
  if (code == SDL_SCANCODE_F12) return Extended(alt ? kScanAltF12 : ctrl ? kScanCtrlF12 : shift ? kScanShiftF12 : kScanF12);
  return std::nullopt;
}

}  // namespace

// KeystrokeOf gives Enter whether or not Alt is held, so a caller that wants Alt+Enter for the
// switch has to ask here first.
bool TogglesFullScreen(const SDL_Keysym& key) {
  if (key.scancode == SDL_SCANCODE_F11) return true;
  bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
  return enter && (key.mod & KMOD_ALT) != 0;
}

std::optional<Keystroke> KeystrokeOf(const SDL_Keysym& key) {
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
      return kEnterKey;
    case SDL_SCANCODE_ESCAPE:
      return kEscKey;
    // The arrows move the playback speed whatever modifier is held.
    case SDL_SCANCODE_LEFT:
      return kLeftKey;
    case SDL_SCANCODE_RIGHT:
      return kRightKey;
    case SDL_SCANCODE_UP:
      return kUpKey;
    case SDL_SCANCODE_DOWN:
      return kDownKey;
    case SDL_SCANCODE_HOME:
      return kHomeKey;
    case SDL_SCANCODE_END:
      return kEndKey;
    case SDL_SCANCODE_PAGEUP:
      return kPageUpKey;
    case SDL_SCANCODE_PAGEDOWN:
      return kPageDownKey;
    case SDL_SCANCODE_INSERT:
      return kInsertKey;
    case SDL_SCANCODE_DELETE:
      return kDeleteKey;
    case SDL_SCANCODE_BACKSPACE:
      return kBackspaceKey;
    case SDL_SCANCODE_TAB:
      return shift ? Extended(kScanTab) : kTabKey;
    case SDL_SCANCODE_KP_DIVIDE:
      return Keystroke{'/', 0};
    case SDL_SCANCODE_KP_MULTIPLY:
      return kKeypadStarKey;
    case SDL_SCANCODE_KP_MINUS:
      return kKeypadMinusKey;
    case SDL_SCANCODE_KP_PLUS:
      return kKeypadPlusKey;
    default:
      break;
  }
  if (auto pad = KeypadKey(key.scancode, (key.mod & KMOD_NUM) != 0)) return pad;
  if (auto function = FunctionKey(key.scancode, shift, ctrl, alt)) return function;

  SDL_Keycode sym = key.sym;
  // Under a layout without Latin letters (Cyrillic, Greek) a letter key is
  // known by its place, as browsers and terminals do, so that Ctrl+Q quits
  // on the Q key; Latin-1 letters of other layouts keep their own codes.
  const bool otherScript = sym > 0xFF && (sym & SDLK_SCANCODE_MASK) == 0;
  // On a Russian layout the key at the place of Q has a symbol above 0xFF; its scan code is 16
  // past A, so it becomes SDLK_q.
  if (otherScript && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z) {
    sym = SDLK_a + (key.scancode - SDL_SCANCODE_A);
  }
  if (sym >= SDLK_a && sym <= SDLK_z) {
    // Counts from a = 0, so Ctrl+Q has index 16 and gives character 17. LetterScan's result is
    // used without a test, which relies on the range check just above.
    const int index = sym - SDLK_a;
    const std::uint8_t scan = *LetterScan(sym);
    // Tested before Ctrl, so a letter with both held gives the Alt keystroke, without a character.
    if (alt) return Extended(scan);
    // Ctrl+M would read as Enter; it stays a plain letter.
    if (ctrl && sym != SDLK_m) return Keystroke{static_cast<std::uint8_t>(index + 1), scan};
    // Shift and Caps Lock cancel each other: exactly one of them makes a capital.
    const bool upper = shift != ((key.mod & KMOD_CAPS) != 0);
    return Keystroke{static_cast<std::uint8_t>((upper ? 'A' : 'a') + index), scan};
  }
  if (sym >= SDLK_SPACE && sym <= '~') {
    const char c = static_cast<char>(sym);
    if (c >= '0' && c <= '9') {
      // '3' gives kScanDigit1 + 2. Zero is a case apart because its key follows the 9 rather than
      // preceding the 1.
      const std::uint8_t scan =
          static_cast<std::uint8_t>(c == '0' ? kScanDigit0 : kScanDigit1 + (c - '1'));
      if (alt) {
        return Extended(
            static_cast<std::uint8_t>(c == '0' ? kScanAltDigit0 : kScanAltDigit1 + (c - '1')));
      }
      return Keystroke{static_cast<std::uint8_t>(shift ? Shifted(c) : c), scan};
    }
    // Beyond letters and digits, Alt with a printable key gives no keystroke.
    if (alt) return std::nullopt;
    if (c == ' ') return kSpaceKey;
    return Keystroke{static_cast<std::uint8_t>(shift ? Shifted(c) : c), 0};
  }
  // A key of another layout that names a Latin-1 letter gives that code.
  if (sym >= 0xA0 && sym <= 0xFF && !alt && !ctrl) {
    // SDL's symbol here is the Unicode value, which equals the Latin-1 code and fits one byte.
    return Keystroke{static_cast<std::uint8_t>(sym), 0};
  }
  return std::nullopt;
}

}  // namespace starburst
