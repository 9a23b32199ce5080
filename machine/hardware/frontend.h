// The whole contract between the program and whatever presents it: a window,
// a terminal, nothing at all (headless), or a recorder wrapped around one of
// those. The surface and the scene know nothing beyond this header.
//
// All calls come from the program's one thread. A front end that wants to end
// the program (its window was closed) throws ProgramEnd from Sync or
// AwaitReadable; one that cannot present the graphics mode throws
// DisplayUnavailable from Open. Every wait also ends as soon as `wakeFd`
// becomes readable: a terminating signal has arrived, and the program ends
// at once, cleanly, through Close.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "machine/hardware/keyboard.h"
#include "machine/hardware/pacing.h"

namespace starburst {

inline constexpr int kScreenColumns = 320;
inline constexpr int kScreenRows = 200;
inline constexpr int kPixelsPerPage = kScreenColumns * kScreenRows;

struct Rgb {
  std::uint8_t r, g, b;
};
using Palette = std::array<Rgb, 16>;

struct PixelPoint {
  int column;
  int row;
};

// One page's pixels, one colour number a byte, row by row from the top left.
class Page {
 public:
  std::uint8_t At(PixelPoint p) const { return pixels_[Index(p)]; }
  void Set(PixelPoint p, std::uint8_t colour) { pixels_[Index(p)] = colour; }
  void Fill(std::uint8_t colour) { pixels_.fill(colour); }
  const std::uint8_t* Data() const { return pixels_.data(); }
  std::uint8_t* Data() { return pixels_.data(); }
  static int Index(PixelPoint p) { return p.row * kScreenColumns + p.column; }
  bool operator==(const Page& other) const { return pixels_ == other.pixels_; }

 private:
  std::array<std::uint8_t, kPixelsPerPage> pixels_{};
};

// Hands out the visible page's pixels only when someone looks at them.
class PageSource {
 public:
  virtual const Page& VisiblePixels() const = 0;

 protected:
  ~PageSource() = default;
};

// What the screen shows: the visible page, its palette, and the machine time
// at which it appears.
struct ScreenView {
  const PageSource& source;
  const Palette& palette;
  MachineTime at;
  const Page& Pixels() const { return source.VisiblePixels(); }
};

// Thrown by Open when the display cannot offer the graphics mode.
struct DisplayUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ends the program with an exit status; unwinds to the runner, which restores
// the front end on the way out.
struct ProgramEnd {
  int status;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The text screen is cleared (before the graphics mode is entered).
  virtual void ClearText() {}

  // The graphics mode is entered: take the screen.
  virtual void Open() = 0;

  // The visible page changed. Called once for every frame the screen shows.
  virtual void Show(const ScreenView& screen) = 0;

  // Called before every key poll with the machine time reached so far. A
  // paced front end sleeps until that time is due on the wall clock, staying
  // responsive; any front end delivers the keystrokes that arrived into
  // `keys`. Headless returns at once.
  virtual void Sync(MachineTime now, KeyBuffer& keys, int wakeFd) = 0;

  // Blocks until `fd` (redirected input) is readable or `wakeFd` (signals)
  // is, keeping the presentation alive meanwhile.
  virtual void AwaitReadable(int fd, int wakeFd) = 0;

  // Gives the screen back as it was before Open. Safe to call more than once
  // and without Open.
  virtual void Close() = 0;
};

}  // namespace starburst
