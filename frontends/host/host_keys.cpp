/*
 * Sorts each keystroke into the host's or the machine's, and keeps the state that the window title
 * and the overlay are built from. Take records a request as a flag, which the caller reads
 * afterwards through QuitRequested, Holding or TakeScreenshotRequest. Polled and Shown follow the
 * machine and supply the phase, the drawing progress and the frame length. Title, Overlay, Opacity
 * and NextChange derive their answers from that state without altering it. No method reads the
 * clock: the caller passes the time in.
 */
#include "frontends/host/host_keys.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "machine/animation/animation.h"

namespace starburst {
namespace {

bool Is(Keystroke k, std::uint8_t character, std::uint8_t scan) {
  return k.character == character && k.scan == scan;
}
bool IsCharacter(Keystroke k, char c) { return k.character == static_cast<std::uint8_t>(c); }

}  // namespace

HostKeys::HostKeys(HostKeySettings settings, Clock::time_point start)
    : settings_(settings), start_(start) {}

// A press that comes too late becomes the new first one. With presses at 0 s, 1.5 s and 2.2 s, the
// second returns false and restarts the pair, and the third returns true, 0.7 s after it.
bool InterruptPair::Press(Clock::time_point now) {
  if (first_ && now - *first_ <= kWithin) return true;
  first_ = now;
  return false;
}

void HostKeys::NewRun(Clock::time_point now) {
  // Copied out first, because the assignment below replaces the whole object.
  const InterruptPair interrupts = interrupts_;
  *this = HostKeys(settings_, now);
  interrupts_ = interrupts;
}

bool HostKeys::Take(Keystroke k, Clock::time_point now) {
  // Tested before the other keys, so while the list is open Space does not pause and Ctrl+C does
  // not count towards quitting.
  if (help_) {
    // Any key closes the keys' list, and does nothing else.
    help_ = false;
    return true;
  }
  if (settings_.quitOnDoubleInterrupt && InterruptPair::Is(k)) {
    if (interrupts_.Press(now)) {
      quit_ = true;
    } else {
      Notice("Ctrl+C again: quit", now);
    }
    // A single Ctrl+C stays an ordinary key, which the machine ignores.
    return quit_;
  }
  if (!settings_.quitOnDoubleInterrupt && Is(k, 17, kScanQ)) {
    quit_ = true;
    return true;
  }
  if (IsCharacter(k, ' ') && k.scan == kScanSpace) {
    PressPause(now);
    return true;
  }
  // A full stop is the host's only while paused; otherwise it falls through to the machine.
  // Stepping makes Holding false until Shown clears it.
  if (paused_ && IsCharacter(k, '.')) {
    stepping_ = true;
    return true;
  }
  if (Is(k, 0, kScanF12)) {
    screenshot_ = true;
    return true;
  }
  if (Is(k, 0, kScanF1) || IsCharacter(k, '?')) {
    help_ = true;
    return true;
  }
  // The arrow is noted but not taken: the machine must still receive it to change the speed, and
  // Shown announces the result.
  if (phase_ == Phase::kPlayback && k.character == 0 &&
      (k.scan == kScanLeft || k.scan == kScanRight)) {
    speedAsked_ = true;
  }
  return false;
}

void HostKeys::PressPause(Clock::time_point now) {
  paused_ = !paused_;
  stepping_ = false;
  // An empty notice wipes one left from before the pause, which could otherwise reappear.
  if (!paused_) Notice("", now);
}

void HostKeys::Shown(MachineTime at, Clock::time_point now) {
  // A single step ends with the frame it showed.
  stepping_ = false;
  // A frame with the same stamp as the last, or an earlier one, gives no usable length, so the old
  // length stays and a pending speed request waits for a later frame.
  if (phase_ == Phase::kPlayback && lastShown_ && at > *lastShown_) {
    frameLength_ = at - *lastShown_;
    if (speedAsked_) {
      speedAsked_ = false;
      Notice(std::to_string(FramesPerSecond()) + " frames/s", now);
    }
  }
  lastShown_ = at;
}

void HostKeys::Polled(const Poll& poll) {
  phase_ = poll.phase;
  if (poll.phase == Phase::kDrawing) ++drawingPolls_;
}

bool HostKeys::TakeScreenshotRequest() {
  const bool asked = screenshot_;
  screenshot_ = false;
  return asked;
}

int HostKeys::FramesPerSecond() const {
  if (frameLength_ <= 0) return 0;
  return static_cast<int>(std::lround(static_cast<double>(kTicksPerSecond) / frameLength_));
}

std::string HostKeys::Title() const {
  const std::string name = "starburst \xE2\x80\x94 ";
  if (paused_) return name + "paused";
  if (phase_ == Phase::kDrawing) {
    // Capped because the count goes on with every drawing poll; the title stops at 100%.
    const auto done = std::min<std::uint64_t>(drawingPolls_, kDrawingFrameAdvances);
    return name + "drawing " + std::to_string(done * 100 / kDrawingFrameAdvances) + "%";
  }
  if (FramesPerSecond() == 0) return name + "playback";
  return name + "playback, " + std::to_string(FramesPerSecond()) + " frames/s";
}

// Shares its one slot with Notice, so whichever is called later replaces the other's text and end
// time.
void HostKeys::Tell(std::string text, Clock::time_point now) {
  notice_ = std::move(text);
  noticeUntil_ = now + kToldTime;
}

void HostKeys::Notice(std::string text, Clock::time_point now) {
  notice_ = std::move(text);
  noticeUntil_ = now + kNoticeTime;
}

std::vector<std::string> HostKeys::HelpLines() const {
  enum class Group { kMachine, kHost };
  enum class Where { kAll, kNotTerminal, kTerminal, kWindow, kPage };
  struct Row {
    Group group;
    Where where;
    std::string_view keys, text;
  };
  static constexpr Row kRows[] = {
#define STARBURST_KEY_ROW(group, where, keys, text, manual) \
  {Group::k##group, Where::k##where, keys, text},
#include "frontends/host/key_list.def"
#undef STARBURST_KEY_ROW
  };
  const bool terminal = settings_.quitOnDoubleInterrupt;
  auto listed = [&](const Row& row) {
    switch (row.where) {
      case Where::kAll:
        return true;
      case Where::kNotTerminal:
        return !terminal;
      case Where::kTerminal:
        return terminal;
      case Where::kWindow:
        return settings_.fullScreenKeys;
      case Where::kPage:
        return false;
    }
    return false;
  };
  // The widest listed key text sets the column. If it is 12 long, a 2-character entry gets 12
  // spaces of padding, and both descriptions start in the same column.
  std::size_t width = 0;
  for (const Row& row : kRows) {
    if (listed(row)) width = std::max(width, row.keys.size());
  }
  std::vector<std::string> lines;
  for (Group group : {Group::kMachine, Group::kHost}) {
    lines.emplace_back(group == Group::kMachine ? "Keys of the machine" : "Keys of this program");
    for (const Row& row : kRows) {
      if (row.group != group || !listed(row)) continue;
      std::string line = "  ";
      line += row.keys;
      line.append(width + 2 - row.keys.size(), ' ');
      line += row.text;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::vector<std::string> HostKeys::Overlay(Clock::time_point now) const {
  if (!settings_.overlays) return {};
  if (help_) return HelpLines();
  if (paused_) return {"Paused \xC2\xB7 Space: go on \xC2\xB7 .: one frame"};
  if (!notice_.empty() && now < noticeUntil_) return {notice_};
  if (now < start_ + kCaptionTime) {
    // The caption names what the keys do in the phase at hand: Enter plays
    // only during the drawing.
    const bool drawing = phase_ == Phase::kDrawing;
    if (touch_) {
      return {std::string(drawing ? "Tap Play to play" : "Tap Slower or Faster") +
              " \xC2\xB7 Calm \xC2\xB7 Help \xC2\xB7 Quit"};
    }
    std::string keys = drawing ? "Enter: play \xC2\xB7 " : "Left, Right: speed \xC2\xB7 ";
    if (settings_.calmKey) keys += "C: calm \xC2\xB7 ";
    keys += "F1: keys \xC2\xB7 ";
    return {keys + (settings_.quitOnDoubleInterrupt ? "Ctrl+C twice: quit" : "Ctrl+Q: quit")};
  }
  return {};
}

// Uses the same precedence as Overlay, so the opacity belongs to the lines shown. The caption
// fades linearly: 4.75 s after the start, 0.25 s is left and the result is 0.25.
double HostKeys::Opacity(Clock::time_point now) const {
  if (help_ || paused_ || (!notice_.empty() && now < noticeUntil_)) return 1.0;
  const auto left = start_ + kCaptionTime - now;
  if (left <= Clock::duration::zero()) return 0.0;
  if (left >= kFadeTime) return 1.0;
  return std::chrono::duration<double>(left) / std::chrono::duration<double>(kFadeTime);
}

std::optional<HostKeys::Clock::time_point> HostKeys::NextChange(Clock::time_point now) const {
  if (!settings_.overlays || help_ || paused_) return std::nullopt;
  std::optional<Clock::time_point> next;
  // Keeps the earliest time still ahead. At 2.5 s, with a notice ending at 3 s and the fade
  // starting at 4 s, the answer is 3 s; once all have passed it is empty.
  auto consider = [&](Clock::time_point t) {
    if (t > now && (!next || t < *next)) next = t;
  };
  if (!notice_.empty()) consider(noticeUntil_);
  const Clock::time_point fadeStart = start_ + kCaptionTime - kFadeTime;
  // While the caption fades it changes every display frame.
  if (now >= fadeStart && now < start_ + kCaptionTime) {
    consider(now + std::chrono::milliseconds(16));
  } else {
    consider(fadeStart);
  }
  consider(start_ + kCaptionTime);
  return next;
}

}  // namespace starburst
