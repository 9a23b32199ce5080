#include "frontends/terminal/key_decoder.h"

#include <termkey.h>

#include <cstring>
#include <new>

namespace starburst {
namespace {

// Ctrl+@ is Ctrl+2 on the PC: no character, the 2 key's scan code.
constexpr Keystroke kCtrlAtKey{0, kScanDigit2};

// libtermkey may leave fields unset for sequences it half knows, so enums
// are read as plain numbers: an enum holding a value outside its range is
// undefined behaviour.
template <typename Enum>
int AsNumber(const Enum& e) {
  int n;
  static_assert(sizeof n == sizeof e);
  std::memcpy(&n, &e, sizeof n);
  return n;
}

std::optional<Keystroke> FromKeySym(const TermKeyKey& key) {
  const bool plain = key.modifiers == 0;
  switch (AsNumber(key.code.sym)) {
    case TERMKEY_SYM_LEFT:
      return kLeftKey;
    case TERMKEY_SYM_RIGHT:
      return kRightKey;
    case TERMKEY_SYM_ESCAPE:
      // Esc pressed twice quickly arrives as Alt+Esc: it is still Esc.
      if (key.modifiers == 0 || key.modifiers == TERMKEY_KEYMOD_ALT) return kEscKey;
      return std::nullopt;
    case TERMKEY_SYM_ENTER:
      if (plain) return kEnterKey;
      return Keystroke{0, kScanEnter};  // Alt+Enter: no key text
    case TERMKEY_SYM_TAB:
      return plain ? kTabKey : Keystroke{0, kScanTab};
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return kBackspaceKey;
    case TERMKEY_SYM_UP:
      return kUpKey;
    case TERMKEY_SYM_DOWN:
      return kDownKey;
    case TERMKEY_SYM_HOME:
      return kHomeKey;
    case TERMKEY_SYM_END:
      return kEndKey;
    case TERMKEY_SYM_PAGEUP:
      return kPageUpKey;
    case TERMKEY_SYM_PAGEDOWN:
      return kPageDownKey;
    case TERMKEY_SYM_INSERT:
      return kInsertKey;
    case TERMKEY_SYM_DELETE:
      return kDeleteKey;
    case TERMKEY_SYM_SPACE:
      // The space bar, whichever way the terminal reports it.
      return kSpaceKey;
    default:
      return std::nullopt;
  }
}

std::optional<Keystroke> FromCharacter(const TermKeyKey& key) {
  const long c = key.code.codepoint;
  if (c < 0 || c > 255) return std::nullopt;
  if (key.modifiers & TERMKEY_KEYMOD_ALT) {
    // Alt with a letter gives the letter key's scan code and no character;
    // a C1 control byte reads as Alt+Ctrl.
    if (key.modifiers & TERMKEY_KEYMOD_CTRL) return std::nullopt;
    std::optional<std::uint8_t> scan = LetterScan(c);
    if (!scan) return std::nullopt;
    return Keystroke{0, *scan};
  }
  if (key.modifiers & TERMKEY_KEYMOD_CTRL) {
    // A C0 control byte. LF is Enter; NUL is Ctrl+@.
    const long control = c & 0x1F;
    if (control == '\n') return kEnterKey;
    if (control == 0) return kCtrlAtKey;
    // Ctrl with a letter keeps the letter key's scan code, as on the PC.
    const std::optional<std::uint8_t> letter = LetterScan('a' + control - 1);
    return Keystroke{static_cast<std::uint8_t>(control), letter.value_or(0)};
  }
  if (c == 0) return kCtrlAtKey;
  if (c == ' ') return kSpaceKey;
  return Keystroke{static_cast<std::uint8_t>(c), 0};
}

std::optional<Keystroke> ToKeystroke(const TermKeyKey& key) {
  switch (AsNumber(key.type)) {
    case TERMKEY_TYPE_UNICODE:
      return FromCharacter(key);
    case TERMKEY_TYPE_KEYSYM:
      return FromKeySym(key);
    case TERMKEY_TYPE_FUNCTION:
      if (key.code.number >= 1 && key.code.number <= 10) {
        return Keystroke{0, static_cast<std::uint8_t>(kScanF1 + key.code.number - 1)};
      }
      if (key.code.number == 11) return kF11Key;
      if (key.code.number == 12) return kF12Key;
      return std::nullopt;
    default:
      // Mouse and position reports, mode reports, unknown CSI sequences and
      // control strings are no keys.
      return std::nullopt;
  }
}

// libtermkey leaves the key untouched for some sequences it reports as keys
// (a CSI with a private marker such as '>'): start from one that reads as no
// key.
TermKeyKey BlankKey() {
  TermKeyKey key{};
  key.type = TERMKEY_TYPE_UNKNOWN_CSI;
  return key;
}

}  // namespace

KeyDecoder::KeyDecoder() {
  // "dumb" has no key definitions of its own, so only the built-in CSI and
  // SS3 parser decodes, the same on every terminal. Bytes are taken one by
  // one rather than as UTF-8: the PC keyboard gives one byte a key.
  tk_ = termkey_new_abstract("dumb", TERMKEY_FLAG_RAW | TERMKEY_FLAG_NOTERMIOS |
                                         TERMKEY_FLAG_CONVERTKP);
  if (tk_ == nullptr) throw std::bad_alloc();
}

KeyDecoder::~KeyDecoder() { termkey_destroy(tk_); }

void KeyDecoder::Drain(std::vector<Keystroke>& out) {
  for (;;) {
    TermKeyKey key = BlankKey();
    TermKeyResult r = termkey_getkey(tk_, &key);
    if (r == TERMKEY_RES_KEY) {
      if (std::optional<Keystroke> k = ToKeystroke(key)) out.push_back(*k);
      continue;
    }
    return;  // NONE: nothing left; AGAIN: an incomplete sequence waits
  }
}

void KeyDecoder::Pass(const char* next, std::size_t count, std::vector<Keystroke>& out) {
  while (count > 0) {
    std::size_t taken = termkey_push_bytes(tk_, next, count);
    if (taken == static_cast<std::size_t>(-1)) taken = 0;
    if (taken == 0) {
      // The buffer is full of one incomplete sequence: take it as it stands
      // so that the bytes behind it can come in.
      Force(out);
      taken = termkey_push_bytes(tk_, next, count);
      if (taken == static_cast<std::size_t>(-1) || taken == 0) return;  // cannot happen
    }
    next += taken;
    count -= taken;
    Drain(out);
  }
}

void KeyDecoder::Take(unsigned char b, std::vector<Keystroke>& out) {
  constexpr unsigned char kEsc = 0x1B;
  for (;;) {
    switch (hold_) {
      case Hold::kNone:
        if (b == kEsc) {
          // A new Esc cuts short whatever libtermkey still waits on, so that
          // a held sequence always reaches it with its buffer empty.
          Force(out);
          held_.assign(1, static_cast<char>(b));
          hold_ = Hold::kEsc;
          dropHeld_ = false;
          heldDigits_ = 0;
          lateEsc_ = false;
          return;
        }
        if (b >= 0x80 && b <= 0x9F) {
          // Read raw, libtermkey takes these for 8-bit control introducers
          // and overruns its buffer on some of them after an Esc. Keys never
          // send 8-bit controls, so the byte is just its character.
          out.push_back(Keystroke{b, 0});
          return;
        }
        Pass(reinterpret_cast<const char*>(&b), 1, out);
        return;
      case Hold::kEsc:
        if (lateEsc_ && b != '[') {
          // Too late for a sequence of a key, and no answer: the Esc key.
          TakeHeldEsc(out);
          continue;
        }
        if (b == '[') {
          held_ += '[';
          hold_ = Hold::kCsi;
          return;
        }
        // Esc with anything else is libtermkey's to read; the byte is then
        // looked at afresh. Before another Esc or an 8-bit byte the Esc is a
        // key of its own.
        Pass(held_.data(), held_.size(), out);
        if (b == kEsc || (b >= 0x80 && b <= 0x9F)) Force(out);
        held_.clear();
        hold_ = Hold::kNone;
        continue;
      case Hold::kCsi:
        if (lateEsc_ && held_.size() == 2 && b != '?') {
          // An answer goes on with '?': this was the Esc key, then '['.
          TakeHeldEsc(out);
          Pass("[", 1, out);
          continue;
        }
        if (b >= 0x20 && b <= 0x3F && held_.size() < 64) {
          // A private marker ('<', '=', '>', '?') opens a report, not a key.
          const bool first = held_.size() == 2;
          if (b <= 0x2F || (first && b >= 0x3C)) dropHeld_ = true;
          if (b == ':') dropHeld_ = true;
          heldDigits_ = (b >= '0' && b <= '9') ? heldDigits_ + 1 : 0;
          if (heldDigits_ > kMaxDigits) dropHeld_ = true;
          held_ += static_cast<char>(b);
          return;
        }
        if (b >= 0x40 && b <= 0x7E) {
          held_ += static_cast<char>(b);
          if (b == 'c' && held_.size() > 3 && held_[2] == '?' &&
              held_.find_first_not_of("0123456789;", 3) == held_.size() - 1) {
            ++deviceAnswers_;
          }
          if (!dropHeld_) Pass(held_.data(), held_.size(), out);
          held_.clear();
          hold_ = Hold::kNone;
          return;
        }
        // Not a byte of a control sequence: the sequence breaks off here and
        // is dropped, since libtermkey would read on into what follows.
        held_.clear();
        hold_ = Hold::kNone;
        continue;
    }
  }
}

bool KeyDecoder::Pending() {
  return !held_.empty() || termkey_get_buffer_remaining(tk_) != termkey_get_buffer_size(tk_);
}

void KeyDecoder::TakeHeldEsc(std::vector<Keystroke>& out) {
  Pass("\x1b", 1, out);
  Force(out);
  held_.clear();
  hold_ = Hold::kNone;
  lateEsc_ = false;
}

void KeyDecoder::Feed(const unsigned char* bytes, std::size_t count, Clock::time_point now,
                      std::vector<Keystroke>& out) {
  // An Esc held past the usual wait, only because an answer is owed, is
  // the Esc key unless what follows goes on as an answer does.
  if (hold_ == Hold::kEsc && pendingSince_ && now - *pendingSince_ >= kLoneEscWait) {
    lateEsc_ = true;
  }
  for (std::size_t i = 0; i < count; ++i) Take(bytes[i], out);
  // The wait of an incomplete sequence starts with its first byte.
  if (!Pending()) {
    pendingSince_.reset();
  } else if (!pendingSince_) {
    pendingSince_ = now;
  }
}

void KeyDecoder::Expire(Clock::time_point now, std::vector<Keystroke>& out) {
  if (pendingSince_ && now - *pendingSince_ >= Wait()) Flush(out);
}

void KeyDecoder::Flush(std::vector<Keystroke>& out) {
  // Only a lone Esc is a key; a control sequence cut short by the wait is
  // dropped.
  if (hold_ == Hold::kEsc) Pass(held_.data(), held_.size(), out);
  held_.clear();
  hold_ = Hold::kNone;
  Force(out);
  pendingSince_.reset();
}

void KeyDecoder::Force(std::vector<Keystroke>& out) {
  // Forcing takes the first key of the incomplete bytes; the rest may then
  // decode normally, or be incomplete in their turn.
  for (int guard = 0; guard < 4096; ++guard) {
    if (termkey_get_buffer_remaining(tk_) == termkey_get_buffer_size(tk_)) return;
    TermKeyKey key = BlankKey();
    TermKeyResult r = termkey_getkey_force(tk_, &key);
    if (r != TERMKEY_RES_KEY) return;
    if (std::optional<Keystroke> k = ToKeystroke(key)) out.push_back(*k);
  }
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::Deadline() const {
  if (!pendingSince_) return std::nullopt;
  return *pendingSince_ + Wait();
}

}  // namespace starburst
