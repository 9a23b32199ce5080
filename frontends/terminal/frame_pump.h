// The terminal's frames: the picture of the visible page as braille cells, a
// sixel image or a kitty image, laid out for the terminal's size, and the
// bytes of it written without ever blocking. While a frame is still being
// written, or still on its way to the terminal (link_gauge.h), later frames
// are skipped, never queued: the next one drawn is the latest. The lines
// over the picture and the title go out at once, behind what is on its way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/cells.h"
#include "frontends/terminal/graphics.h"
#include "frontends/terminal/link_gauge.h"
#include "frontends/terminal/terminal_queries.h"
#include "machine/hardware/frontend.h"

namespace starburst::terminal {

// What the terminal offers the picture.
struct PictureSettings {
  GraphicsKind graphics = GraphicsKind::kNone;  // kNone: text cells
  TextCells text = TextCells::kBraille;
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

// How a stream of terminal text cut after its first `written` bytes ends
// cleanly: the text goes on to `end`, which finishes the character or
// control sequence under way, then `closer` ends a string left open (a sixel
// image, a kitty command), so that nothing written next is read as part of
// it. A kitty transfer cut between its chunks is closed as well.
struct Cut {
  std::size_t end = 0;
  std::string closer;
};
Cut CutAt(std::string_view text, std::size_t written);

// A caption fitted into `room` columns: whole items (between " · ") kept
// from the start as long as they fit, else the first item's whole words,
// else nothing; never a word cut.
std::string FitLine(const std::string& line, int room);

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
  // Lines drawn over the picture, never into it (none: nothing drawn): a
  // caption on the last line, or `centred` in the middle (the keys' list).
  void SetOverlay(const std::vector<std::string>& lines, bool centred);
  // The screen shows a new frame of `source`.
  void Show(const PageSource& source, const Palette& palette);
  bool Pending() const { return at_ < pending_.size(); }

  // Writes what is pending to the non-blocking `fd` and, once all of it is
  // out and the last frame has reached the terminal, the latest frame if it
  // differs from the one shown (a slice of it, on a slow link).
  Written Pump(int fd);
  // What is on its way to the terminal.
  LinkGauge& Link() { return link_; }
  // When Pump is to be called again though nothing happened.
  std::optional<LinkGauge::Clock::time_point> NextLook() const { return link_.NextLook(); }
  // Writes what is in flight, waiting a while for a slow terminal, and cuts
  // it at a sequence boundary (CutAt) when the terminal takes no more; then
  // frees the images the terminal holds and forgets what it shows.
  void Finish(int fd);
  // Forgets everything pending (the terminal is gone).
  void Drop();

 private:
  // Appends the next frame, at most about `budget` bytes of the braille
  // picture; the rest waits for the next call.
  void Render(std::size_t budget);
  // Appends only the lines over the picture, where they changed and can be
  // drawn without the picture.
  void RenderLines();
  void AppendOverlay();
  int OverlayTop() const;
  // Clears the rows the overlay stands on, and the picture there is drawn
  // again with the next frame.
  void EraseOverlay();

  PictureSettings settings_;
  TerminalSize size_;
  Layout layout_;
  int scale_ = 0;
  int imageColumn_ = 0, imageRow_ = 0, imageRows_ = 0;
  bool resendImage_ = false;  // the picture was drawn over: send it again
  CellScreen screen_;
  std::vector<Cell> cells_;
  std::optional<SixelEncoder> sixel_;
  std::optional<KittyImages> kitty_;
  std::optional<Page> imageShown_;

  const PageSource* source_ = nullptr;
  const Palette* palette_ = nullptr;
  bool dirty_ = false;
  std::vector<std::string> overlay_;
  bool overlayCentred_ = false;
  bool overlayDirty_ = false;
  std::string erase_;  // clears the overlay's rows with the next frame
  std::string pending_;
  std::size_t at_ = 0;
  LinkGauge link_;
  // A link too slow for images: braille from then on.
  bool imageDrawn_ = false;     // the frame rendered last holds an image
  bool imageInFlight_ = false;  // the slice on its way does
  int slowImages_ = 0;          // images in a row that took too long
  bool imagesTooSlow_ = false;
};

}  // namespace starburst::terminal
