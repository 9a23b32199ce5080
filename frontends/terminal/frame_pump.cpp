#include "frontends/terminal/frame_pump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "posix/descriptors.h"

namespace starburst::terminal {
namespace {

constexpr char kBeginFrame[] = "\x1b[?2026h";
constexpr char kEndFrame[] = "\x1b[?2026l";

}  // namespace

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

void FramePump::Arrange(const PictureSettings& settings, const TerminalSize& size) {
  settings_ = settings;
  size_ = size;
  layout_ = LayoutFor(size.columns, size.rows);
  const int cellWide = std::max(1, size.pixelsWide / std::max(1, size.columns));
  const int cellHigh = std::max(1, size.pixelsHigh / std::max(1, size.rows));
  // A sixel image leaves the cursor on the line below it, so it keeps the
  // last line free: on it the terminal would scroll the picture away.
  const int usableRows = settings.graphics == GraphicsKind::kSixel ? size.rows - 1 : size.rows;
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
    if (settings.graphics == GraphicsKind::kSixel) {
      sixel_.emplace(scale_);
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

void FramePump::Render() {
  const Page& page = source_->VisiblePixels();
  const std::size_t start = pending_.size();
  if (settings_.synchronizedOutput) pending_ += kBeginFrame;
  const std::size_t body = pending_.size();
  if (scale_ > 0) {
    if (!imageShown_ || *imageShown_ != page) {
      if (!imageShown_) {
        // The picture stands centred on black.
        pending_ += "\x1b[0m";
        AppendColour(pending_, settings_.depth, *palette_, 0, Layer::kBackground);
        pending_ += "\x1b[2J\x1b[0m";
      }
      char move[32];
      std::snprintf(move, sizeof move, "\x1b[%d;%dH", imageRow_ + 1, imageColumn_ + 1);
      pending_ += move;
      if (sixel_) {
        sixel_->Append(page, *palette_, pending_);
      } else {
        kitty_->Append(page, *palette_, pending_);
      }
      imageShown_ = page;
    }
  } else {
    RenderBraille(page, layout_, cells_);
    screen_.Draw(cells_, layout_, settings_.depth, *palette_, pending_);
  }
  if (pending_.size() == body) {
    pending_.resize(start);  // an unchanged frame writes nothing
  } else if (settings_.synchronizedOutput) {
    pending_ += kEndFrame;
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
    if (!dirty_ || source_ == nullptr) return Written::kAll;
    dirty_ = false;
    Render();
    if (pending_.empty()) return Written::kAll;
  }
}

void FramePump::Finish(int fd, int budgetMs) {
  if (kitty_) kitty_->Release(pending_);
  if (at_ < pending_.size()) {
    WriteAll(fd, std::string_view(pending_).substr(at_), budgetMs);
  }
  Drop();
  // What the terminal held is gone or unknown: start again from nothing.
  if (scale_ > 0) Arrange(settings_, size_);
}

void FramePump::Drop() {
  pending_.clear();
  at_ = 0;
}

}  // namespace starburst::terminal
