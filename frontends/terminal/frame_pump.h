// The terminal's frames: the picture of the visible page as braille cells, a
// sixel image or a kitty image, laid out for the terminal's size, and the
// bytes of it written without ever blocking. While a frame is still being
// written, later frames are skipped, never queued: the next one drawn is the
// latest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/cells.h"
#include "frontends/terminal/graphics.h"
#include "frontends/terminal/terminal_queries.h"
#include "machine/hardware/frontend.h"

namespace starburst::terminal {

// What the terminal offers the picture.
struct PictureSettings {
  GraphicsKind graphics = GraphicsKind::kNone;  // kNone: braille
  std::optional<GraphicLimit> graphicLimit;     // the largest sixel, where told
  ColourDepth depth = ColourDepth::kAnsi16;
  bool synchronizedOutput = false;  // each frame is wrapped so it shows whole
};

// What the picture uses, from what the environment announced and what the
// terminal answered: sixel where it was announced or the attributes list
// it, unless only braille is wanted; 24-bit colour where either says so.
PictureSettings ChoosePicture(GraphicsKind announced, bool brailleOnly, ColourDepth depth,
                              const TerminalAnswers& answers);

// The terminal's size in cells, and in pixels where it tells (else 0).
struct TerminalSize {
  int columns = 80, rows = 24;
  int pixelsWide = 0, pixelsHigh = 0;
};

class FramePump {
 public:
  enum class Written {
    kAll,      // nothing is pending
    kBlocked,  // the terminal takes no more for now
    kGone,     // the terminal went away
  };

  // Lays the picture out anew; the next frame clears the screen and draws
  // the whole picture.
  void Arrange(const PictureSettings& settings, const TerminalSize& size);
  // The image scale in use; 0 for braille.
  int ImageScale() const { return scale_; }

  // Text to go out before the next frame.
  void Queue(std::string_view text) { pending_ += text; }
  // The screen shows a new frame of `source`.
  void Show(const PageSource& source, const Palette& palette);
  bool Pending() const { return at_ < pending_.size(); }

  // Writes what is pending to the non-blocking `fd` and, once all of it is
  // out, the latest frame if it differs from the one shown.
  Written Pump(int fd);
  // Writes what is in flight within `budgetMs`, so that nothing written
  // next is read as part of it, then forgets what the terminal shows. Images
  // the terminal holds are freed first.
  void Finish(int fd, int budgetMs);
  // Forgets everything pending (the terminal is gone).
  void Drop();

 private:
  void Render();

  PictureSettings settings_;
  TerminalSize size_;
  Layout layout_;
  int scale_ = 0;
  int imageColumn_ = 0, imageRow_ = 0;
  CellScreen screen_;
  std::vector<Cell> cells_;
  std::optional<SixelEncoder> sixel_;
  std::optional<KittyImages> kitty_;
  std::optional<Page> imageShown_;

  const PageSource* source_ = nullptr;
  const Palette* palette_ = nullptr;
  bool dirty_ = false;
  std::string pending_;
  std::size_t at_ = 0;
};

}  // namespace starburst::terminal
