#include "frontends/web/web_frontend.h"

#include <chrono>

#include "frontends/web/page_imports.h"

namespace starburst {

void WebFrontEnd::Show(const ScreenView& screen) {
  source_ = &screen.source;
  palette_ = &screen.palette;
  // The time of the last wait or clock reading: at most a slice old, which
  // only a speed notice's second uses.
  host_.Shown(screen.at, now_);
  // Unpaced, the machine's time runs far ahead of the display's: calm mode
  // then spaces what it shows by the display's clock.
  const MachineTime sampled =
      paced_ ? screen.at
             : static_cast<MachineTime>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            HostKeys::Clock::now().time_since_epoch())
                                            .count() *
                                        kTicksPerSecond / 1000000);
  const bool onCanvas = calmRule_.Shows(sampled) || !calm_;
  // Calm mode keeps the frame it shows while the machine's screen moves on.
  if (calm_ && onCanvas) {
    held_ = screen.Pixels();
    holding_ = true;
  }
  // The page draws the picture at its next display frame; it hears of it at
  // the next wait, since it cannot draw before.
  if (onCanvas) shownPending_ = true;
}

void WebFrontEnd::SetCalm(bool calm) {
  if (calm && !calm_ && source_ != nullptr) {
    held_ = source_->VisiblePixels();
    holding_ = true;
  }
  calm_ = calm;
  if (!calm) holding_ = false;
}

const Page* WebFrontEnd::Shown() const {
  if (holding_) return &held_;
  return source_ != nullptr ? &source_->VisiblePixels() : nullptr;
}

std::optional<double> WebFrontEnd::Polled(const Poll& poll, std::size_t keysWaiting) {
  const MachineTime now = poll.now;
  playback_ = poll.phase == Phase::kPlayback;
  calmRule_.Polled(poll.phase);
  host_.Polled(poll);
  // During the drawing every poll follows one frame advance.
  if (!playback_) ++drawingFrames_;
  // Unpaced with no key script, nothing but a key changes the playback, so
  // each of its polls with none waits for one, as headless does on a
  // terminal, rather than running the loop round at full speed.
  if (!paced_ && !keyScript_ && playback_ && keysWaiting == 0 && !host_.QuitRequested()) {
    if (shownPending_) {
      shownPending_ = false;
      starburst_page_shown(1);
    }
    return kUntilKey;
  }
  // Unpaced, the page takes its turn once a slice. Within one the browser
  // has run no event, so there is no key and no host change to read, and
  // the page would hand the thread straight back: the turn is left out.
  if (!paced_ && !host_.Paused() && !host_.QuitRequested()) {
    // The clock is read every few polls, since a poll takes microseconds
    // and a reading costs a call into the page.
    if (++pollsSinceReading_ < kPollsPerReading) return std::nullopt;
    pollsSinceReading_ = 0;
    now_ = HostKeys::Clock::now();
    if (now_ - sliceStart_ < kUnpacedSlice) return std::nullopt;
  }
  if (shownPending_) {
    shownPending_ = false;
    starburst_page_shown(1);
  }
  // A pace in machine ticks; with no pace the page only takes its turn now
  // and then.
  return paced_ ? static_cast<double>(now) : -1.0;
}

void WebFrontEnd::Sync(const Poll&, KeyBuffer& keys) {
  now_ = sliceStart_ = HostKeys::Clock::now();
  if (host_.QuitRequested()) {
    quitTaken_ = true;
    throw ProgramEnd{0};
  }
  // Keys typed while the program ran or waited, oldest first.
  for (int packed; (packed = starburst_page_next_key()) >= 0;) {
    const Keystroke k{static_cast<std::uint8_t>(packed & 0xFF),
                      static_cast<std::uint8_t>(packed >> 8)};
    keys.Push(k);
  }
}

}  // namespace starburst
