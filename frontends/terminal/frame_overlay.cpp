// The host's lines over the picture: a caption at the foot, or the keys'
// list in the middle, written over the frame's cells and erased again.
#include "frontends/terminal/frame_pump.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "frontends/terminal/sequences.h"

namespace starburst::terminal {

void FramePump::SetOverlay(const std::vector<std::string>& lines, bool centred) {
  if (lines == overlay_ && centred == overlayCentred_) return;
  if (!overlay_.empty()) EraseOverlay();
  overlay_ = lines;
  overlayCentred_ = centred;
  overlayDirty_ = true;
  dirty_ = true;
}

namespace {

// The characters of a line of UTF-8 text.
int Width(const std::string& line) {
  int n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `count` characters of a line of UTF-8 text.
std::string FirstCharacters(const std::string& line, int count) {
  std::size_t i = 0;
  for (int n = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && n++ == count) break;
  }
  return line.substr(0, i);
}

}  // namespace

std::string FitLine(const std::string& line, int room) {
  if (Width(line) <= room) return line;
  // Whole items from the start, as many as fit.
  static constexpr std::string_view kBetween = " \xC2\xB7 ";
  // Then, where not even the first fits, its whole words.
  for (std::string_view between : {kBetween, std::string_view(" ")}) {
    std::size_t fits = 0;
    for (std::size_t end = line.find(between); end != std::string::npos;
         end = line.find(between, end + 1)) {
      if (Width(line.substr(0, end)) > room) break;
      fits = end;
    }
    if (fits > 0) return line.substr(0, fits);
  }
  return "";
}

int FramePump::OverlayTop() const {
  const int n = static_cast<int>(overlay_.size());
  return std::max(0, overlayCentred_ ? (size_.rows - n) / 2 : size_.rows - n);
}

void FramePump::EraseOverlay() {
  if (palette_ == nullptr) return;  // nothing is drawn before the first frame
  if (scale_ > 0 && overlayCentred_) {
    // The list stood in place of the picture: draw it anew.
    imageShown_.reset();
    return;
  }
  // The rows go back to black, and the braille cells on them are written
  // again with the next frame; a sixel picture under the rows is sent again
  // (the caption's last line is below it).
  const int top = OverlayTop(), end = std::min(size_.rows, top + static_cast<int>(overlay_.size()));
  if (scale_ == 0) screen_.ForgetRows(top, end);
  for (int r = top; r < end; ++r) {
    char move[32];
    std::snprintf(move, sizeof move, seq::kCursorTo, r + 1, 1);
    erase_ += move;
    erase_ += seq::kResetAttributes;
    AppendColour(erase_, settings_.depth, *palette_, 0, Layer::kBackground);
    erase_ += seq::kEraseLine;
    erase_ += seq::kResetAttributes;
  }
  if (sixel_ && top < imageRow_ + imageRows_ && end > imageRow_) resendImage_ = true;
}

void FramePump::AppendOverlay() {
  const int top = OverlayTop();
  // A space either side, all within the line, the last column left free.
  const int room = std::max(0, size_.columns - 3);
  // The keys' list is a block of lines in columns, its lines padded alike.
  int blockWidth = 0;
  for (const std::string& line : overlay_) blockWidth = std::max(blockWidth, Width(line));
  blockWidth = std::min(blockWidth, room);
  for (int i = 0; i < static_cast<int>(overlay_.size()) && top + i < size_.rows; ++i) {
    // A caption loses whole items or words; the keys' list is cut to the
    // block's width.
    const std::string& full = overlay_[static_cast<std::size_t>(i)];
    std::string line = overlayCentred_ ? FirstCharacters(full, room) : FitLine(full, room);
    if (overlayCentred_) line.append(static_cast<std::size_t>(blockWidth - Width(line)), ' ');
    const int left = std::max(0, (size_.columns - Width(line) - 2) / 2);
    char move[32];
    std::snprintf(move, sizeof move, seq::kCursorTo, top + i + 1, left + 1);
    pending_ += move;
    pending_ += seq::kResetAttributes;
    AppendColour(pending_, settings_.depth, *palette_, 0, Layer::kBackground);
    AppendColour(pending_, settings_.depth, *palette_, 15, Layer::kForeground);
    pending_ += ' ';
    pending_ += line;
    pending_ += ' ';
    pending_ += seq::kResetAttributes;
  }
}

}  // namespace starburst::terminal
