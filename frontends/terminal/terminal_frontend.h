// The terminal front end: the visible page full screen in a terminal, as
// braille cells or, where the terminal announces it, as a pixel-exact sixel
// or kitty image; keys read in raw mode; the pace of the pacing clock.
//
// The terminal is given back on every way out: termios exactly as before,
// the cursor shown, the attributes reset, the alternate screen left.
//
// The start-up line "1" goes to the normal screen before the picture takes
// the alternate screen. The first text clear moves up onto that line and
// erases it, so nothing the user had above it moves or vanishes, and the
// line stays empty when the normal screen comes back.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"
#include "frontends/terminal/cells.h"
#include "frontends/terminal/graphics.h"
#include "frontends/terminal/key_decoder.h"
#include "posix/terminal_session.h"
#include "posix/tty_signals.h"

namespace starburst {

struct TerminalSettings {
  // Keep braille where an image protocol would be used.
  bool braille = false;
};

class TerminalFrontEnd final : public FrontEnd {
 public:
  explicit TerminalFrontEnd(TerminalSettings settings);
  ~TerminalFrontEnd() override;

  void ClearText() override;
  void Open() override;
  void Show(const ScreenView& screen) override;
  void Sync(MachineTime now, KeyBuffer& keys, int wakeFd) override;
  void AwaitReadable(int fd, int wakeFd) override;
  void Close() override;

 private:
  using Clock = std::chrono::steady_clock;

  // Asks the terminal whether it draws sixel images, waiting briefly for
  // the reply; keys typed meanwhile are kept.
  bool AsksSixel();
  void EnterScreen();
  void LeaveScreen();
  void Relayout();
  void HandleSignals();
  // Writes what is pending without blocking and, once nothing is, the latest
  // frame if it changed. Frames shown while output is pending are skipped.
  void Pump();
  void Render();
  void ReadKeys(KeyBuffer* keys);
  // Waits for at most `timeoutMs` (-1: no limit) for input, output room or a
  // signal; returns true when `fd` or `wakeFd` became readable.
  bool Wait(int fd, int wakeFd, int timeoutMs);
  [[noreturn]] void TerminalGone();

  TerminalSettings settings_;
  int outFd_ = 1;
  int inFd_ = -1;   // the keyboard: standard input when it is a terminal
  int ttyFd_ = -1;  // whose modes are changed
  bool open_ = false;
  std::optional<TerminalSession> session_;
  std::unique_ptr<TtySignals> signals_;
  KeyDecoder decoder_;
  WallPacer pacer_;

  terminal::ColourDepth depth_ = terminal::ColourDepth::kAnsi16;
  terminal::GraphicsKind graphics_ = terminal::GraphicsKind::kNone;
  int columns_ = 80, rows_ = 24;
  terminal::Layout layout_;
  int imageScale_ = 0;  // 0: braille
  int imageColumn_ = 0, imageRow_ = 0;
  terminal::CellScreen screen_;
  std::vector<terminal::Cell> cells_;
  std::optional<Page> imageShown_;

  const PageSource* source_ = nullptr;
  const Palette* palette_ = nullptr;
  bool dirty_ = false;
  std::string pending_;
  std::size_t pendingAt_ = 0;
  std::vector<Keystroke> strokes_;
  std::vector<Keystroke> early_;  // typed while the terminal was asked
};

}  // namespace starburst
