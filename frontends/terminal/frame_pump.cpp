#include "frontends/terminal/frame_pump.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <new>

#include "frontends/terminal/sequences.h"


namespace starburst::terminal {
namespace {

// How long the way out waits for a slow terminal to take the frame under
// way, and then what closes it and frees the images.
constexpr int kFrameBudgetMs = 2000;
constexpr int kCloseBudgetMs = 2000;
// An image that takes longer than this to reach the terminal, twice in a
// row, means a link too slow for images: every key's reaction would wait as
// long behind the image on its way. A local terminal takes an image in a
// small fraction of this, even a busy one.
constexpr auto kImageTooSlow = std::chrono::seconds(2);
constexpr int kSlowImagesInARow = 2;

// Writes `text` to the non-blocking `fd`, waiting for room at most
// `budgetMs` in all; returns how much went out. Stops early when the
// terminal is gone.
std::size_t WriteWithin(int fd, std::string_view text, int budgetMs) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(budgetMs);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
  }
  return done;
}

// What the local terminal's output queue holds, -1 where it cannot say.
int OutputQueue(int fd) {
  int queued = 0;
  return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

}  // namespace

Cut CutAt(std::string_view text, std::size_t written) {
  enum class State { kGround, kEsc, kEscIntermediate, kCsi, kString, kStringEsc, kUtf8 };
  State state = State::kGround;
  int continuation = 0;   // UTF-8 bytes still to come
  std::size_t begun = 0;  // where the open string starts
  std::size_t i = 0;
  auto step = [&](unsigned char c) {
    switch (state) {
      case State::kGround:
        if (c == seq::kEsc) {
          state = State::kEsc;
          begun = i;
        } else if (c >= 0xC0) {
          continuation = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
          state = State::kUtf8;
        }
        break;
      case State::kUtf8:
        if (--continuation == 0) state = State::kGround;
        break;
      case State::kEsc:
        if (c == '[') {
          state = State::kCsi;
        } else if (c == 'P' || c == '_' || c == ']' || c == '^' || c == 'X') {
          state = State::kString;
        } else {
          state = c >= 0x20 && c <= 0x2F ? State::kEscIntermediate : State::kGround;
        }
        break;
      case State::kEscIntermediate:
        if (c >= 0x30) state = State::kGround;
        break;
      case State::kCsi:
        if (c >= 0x40) state = State::kGround;
        break;
      case State::kString:
        if (c == seq::kEsc) state = State::kStringEsc;
        if (c == 0x07) state = State::kGround;
        break;
      case State::kStringEsc:
        state = State::kGround;  // the ST's backslash, or a sequence that ends the string
        break;
    }
  };
  for (; i < written && i < text.size(); ++i) step(static_cast<unsigned char>(text[i]));
  // A character or a short sequence is finished from the text itself.
  while (i < text.size() && state != State::kGround && state != State::kString) {
    step(static_cast<unsigned char>(text[i]));
    ++i;
  }
  Cut cut{i, ""};
  if (state == State::kString) {
    cut.closer = seq::kStringTerminator;
    // A kitty transfer in chunks waits for its last chunk; an empty one ends
    // it (the cut image is dropped) before anything else is read.
    if (text.compare(begun, 3, seq::kKittyStart) == 0) cut.closer += seq::kKittyEndTransfer;
  }
  return cut;
}

PictureSettings ChoosePicture(GraphicsKind announced, bool brailleOnly, ColourDepth depth,
                              const TerminalAnswers& answers) {
  PictureSettings s;
  s.graphics = brailleOnly ? GraphicsKind::kNone : announced;
  if (!brailleOnly && s.graphics == GraphicsKind::kNone && answers.sixel) {
    s.graphics = GraphicsKind::kSixel;
  }
  s.graphicLimit = answers.graphicLimit;
  s.depth = answers.trueColour ? ColourDepth::kTrue : depth;
  s.synchronizedOutput = answers.synchronizedOutput;
  return s;
}

void FramePump::Arrange(const PictureSettings& given, const TerminalSize& size) {
  PictureSettings settings = given;
  if (imagesTooSlow_) settings.graphics = GraphicsKind::kNone;
  settings_ = settings;
  size_ = size;
  erase_.clear();  // the next frame clears the whole screen
  layout_ = LayoutFor(size.columns, size.rows, settings.text);
  const int cellWide = std::max(1, size.pixelsWide / std::max(1, size.columns));
  const int cellHigh = std::max(1, size.pixelsHigh / std::max(1, size.rows));
  // A picture keeps the last line free: a sixel image leaves the cursor on
  // the line below it, where the terminal would scroll the picture away,
  // and the host's captions stand there beside a kitty picture, which lies
  // over the text.
  const int usableRows = settings.graphics != GraphicsKind::kNone ? size.rows - 1 : size.rows;
  const bool pixelsKnown = size.pixelsWide > 0 && size.pixelsHigh > 0;
  scale_ = terminal::ImageScale(settings.graphics, pixelsKnown ? size.columns * cellWide : 0,
                                pixelsKnown ? usableRows * cellHigh : 0, settings.graphicLimit);
  // The images kitty holds are freed before new ones take their numbers.
  if (kitty_) kitty_->Release(pending_);
  sixel_.reset();
  kitty_.reset();
  if (scale_ > 0) {
    const int imageColumns = (ImageWidth(scale_) + cellWide - 1) / cellWide;
    const int imageRows = (ImageHeight(scale_) + cellHigh - 1) / cellHigh;
    imageColumn_ = std::max(0, (size.columns - imageColumns) / 2);
    imageRow_ = std::max(0, (size.rows - imageRows) / 2);
    imageRows_ = imageRows;
    if (settings.graphics == GraphicsKind::kSixel) {
      // The image fills its last row of cells with black: a terminal that
      // keeps image cells of their own (mlterm) shows the part of that row
      // the picture leaves in its default background, white on a light
      // theme, however black the cells were before. Not where it would pass
      // the largest graphic the terminal draws.
      const int filled = imageRows * cellHigh;
      const GraphicLimit limit = settings.graphicLimit.value_or(kAssumedSixelLimit);
      const bool fits = filled <= std::min(limit.high, kLargestImage.high);
      sixel_.emplace(scale_, fits ? filled : 0);
    } else {
      kitty_.emplace(scale_);
    }
  }
  screen_.Invalidate();
  imageShown_.reset();
  dirty_ = true;
}

void FramePump::Show(const PageSource& source, const Palette& palette) {
  source_ = &source;
  palette_ = &palette;
  dirty_ = true;
}

void FramePump::RenderLines() {
  const std::size_t start = pending_.size();
  if (settings_.synchronizedOutput) pending_ += seq::kBeginFrame;
  const std::size_t body = pending_.size();
  pending_ += erase_;
  erase_.clear();
  if (!overlay_.empty()) AppendOverlay();
  overlayDirty_ = false;
  if (pending_.size() == body) {
    pending_.resize(start);
  } else if (settings_.synchronizedOutput) {
    pending_ += seq::kEndFrame;
  }
}

void FramePump::Render(std::size_t budget) {
  const Page& page = source_->VisiblePixels();
  const std::size_t start = pending_.size();
  if (settings_.synchronizedOutput) pending_ += seq::kBeginFrame;
  const std::size_t body = pending_.size();
  // The overlay's rows are cleared within the frame, so they change with it.
  pending_ += erase_;
  erase_.clear();
  // A terminal draws its picture over any text, so the keys' list takes the
  // picture's place while it stands.
  const bool covered = scale_ > 0 && overlayCentred_ && !overlay_.empty();
  if (covered) {
    if (imageShown_) {
      // Clearing the screen takes kitty's images too: they are let go, and
      // sent anew once the list is gone.
      if (kitty_) kitty_->Release(pending_);
      AppendClearToBlack(pending_, settings_.depth, *palette_);
      pending_ += seq::kResetAttributes;
      imageShown_.reset();
    }
  } else if (scale_ > 0) {
    if (!imageShown_ || *imageShown_ != page || resendImage_) {
      resendImage_ = false;
      if (!imageShown_) {
        // The picture stands centred on black.
        AppendClearToBlack(pending_, settings_.depth, *palette_);
        pending_ += seq::kResetAttributes;
      }
      char move[32];
      std::snprintf(move, sizeof move, seq::kCursorTo, imageRow_ + 1, imageColumn_ + 1);
      pending_ += move;
      if (sixel_) {
        sixel_->Append(page, *palette_, pending_);
      } else {
        kitty_->Append(page, *palette_, pending_);
      }
      imageShown_ = page;
      imageDrawn_ = true;
    }
  } else {
    RenderCells(page, layout_, cells_);
    // What is left of a picture cut short is drawn next time, from the
    // newest page.
    if (!screen_.Draw(cells_, layout_, settings_.depth, *palette_, pending_, budget)) {
      dirty_ = true;
    }
  }
  if (!overlay_.empty() && (pending_.size() != body || overlayDirty_)) AppendOverlay();
  overlayDirty_ = false;
  if (pending_.size() == body) {
    pending_.resize(start);  // an unchanged frame writes nothing
  } else if (settings_.synchronizedOutput) {
    pending_ += seq::kEndFrame;
  }
}

FramePump::Written FramePump::Pump(int fd) {
  for (;;) {
    while (at_ < pending_.size()) {
      // All that is pending goes in one write, so the terminal gets a frame
      // in as few pieces as it takes.
      const ssize_t n = write(fd, pending_.data() + at_, pending_.size() - at_);
      if (n > 0) {
        at_ += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Written::kBlocked;
      } else {
        return Written::kGone;
      }
    }
    pending_.clear();
    at_ = 0;
    const LinkGauge::Clock::time_point now = LinkGauge::Clock::now();
    const bool inFlight =
        link_.Waiting() && link_.InFlight(link_.Asks() ? -1 : OutputQueue(fd), now);
    if (const std::optional<LinkGauge::Clock::duration> trip = link_.TakeTrip();
        trip && imageInFlight_ && scale_ > 0) {
      slowImages_ = *trip > kImageTooSlow ? slowImages_ + 1 : 0;
      if (slowImages_ >= kSlowImagesInARow) {
        // The picture gives way to braille, which goes in slices.
        imagesTooSlow_ = true;
        Arrange(settings_, size_);
      }
    }
    if (inFlight) {
      // Meanwhile only the lines over the picture go out, where they need
      // no picture drawn with them (the keys' list over an image does).
      if (overlayDirty_ && palette_ != nullptr && !(scale_ > 0 && overlayCentred_)) {
        RenderLines();
        if (!pending_.empty()) continue;
      }
      return Written::kAll;
    }
    if (!dirty_ || source_ == nullptr) return Written::kAll;
    dirty_ = false;
    imageDrawn_ = false;
    try {
      Render(link_.Budget());
    } catch (const std::bad_alloc&) {
      // An image that finds no memory gives way to braille, which needs
      // little, and the run goes on.
      if (scale_ == 0) throw;
      PictureSettings text = settings_;
      text.graphics = GraphicsKind::kNone;
      pending_.clear();
      Arrange(text, size_);
      Render(link_.Budget());
    }
    if (pending_.empty()) return Written::kAll;
    // The terminal answers once it has read up to here.
    if (link_.Asks()) pending_ += seq::kAskDevice;
    link_.Sent(pending_.size(), now);
    imageInFlight_ = imageDrawn_;
  }
}

void FramePump::Finish(int fd) {
  // A slow terminal is waited for; one that is gone fails the write at once.
  if (at_ < pending_.size()) {
    const std::string_view all = pending_;
    const std::size_t written = at_ + WriteWithin(fd, all.substr(at_), kFrameBudgetMs);
    if (written < all.size()) {
      const Cut cut = CutAt(all, written);
      WriteWithin(fd, std::string(all.substr(written, cut.end - written)) + cut.closer,
                  kCloseBudgetMs);
    }
  }
  Drop();
  if (kitty_) {
    kitty_->Release(pending_);
    WriteWithin(fd, pending_, kCloseBudgetMs);
    Drop();
  }
  // What the terminal held is gone or unknown: start again from nothing.
  if (scale_ > 0) Arrange(settings_, size_);
}

void FramePump::Drop() {
  pending_.clear();
  at_ = 0;
}

}  // namespace starburst::terminal
