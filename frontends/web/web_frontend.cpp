#include "frontends/web/web_frontend.h"

#include <chrono>

#include "frontends/web/page_imports.h"

namespace starburst {
namespace {

// The browser's clock, in milliseconds, as the core's time point and back.
HostCore::Clock::time_point PageTime(double ms) {
  using Clock = HostCore::Clock;
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)));
}
double PageMs(HostCore::Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

}  // namespace

WebFrontEnd::WebFrontEnd(bool paced, bool calm, bool keyScript)
    : paced_(paced), calm_(calm), keyScript_(keyScript) {
  StartHost(HostKeySettings{.calmKey = true}, HostKeys::Clock::now());
  // Unpaced with no key script, nothing but a key changes the playback, so
  // each of its polls with none waits for one, as headless does on a
  // terminal, rather than running the loop round at full speed.
  if (!paced) Unpace(keyScript ? PlaybackWait::kNothing : PlaybackWait::kKey);
}

void WebFrontEnd::Show(const ScreenView& screen) {
  source_ = &screen.source;
  palette_ = &screen.palette;
  // The time of the last wait or clock reading: at most a slice old, which
  // only a speed notice's second uses.
  Keys().Shown(screen.at, now_);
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
  // The page draws the picture at its next display frame; it hears of it
  // when the frame is due.
  if (onCanvas) FrameShown(screen.at);
}

void WebFrontEnd::PresentFrame() { starburst_page_shown(1); }

void WebFrontEnd::SaveScreenshot(Clock::time_point) { starburst_page_screenshot(); }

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

bool WebFrontEnd::Polled(const Poll& poll, KeyBuffer& keys) {
  playback_ = poll.phase == Phase::kPlayback;
  calmRule_.Polled(poll.phase);
  BeginPoll(poll, keys);
  // During the drawing every poll follows one frame advance.
  if (!playback_) ++drawingFrames_;
  // Unpaced, the page takes its turn once a slice, and where the playback
  // waits for a key. Within a slice the browser has run no event, so there
  // is no key and no host change to read, and the page would hand the
  // thread straight back: the turn is left out.
  const HostKeys& host = Keys();
  const bool waitsForKey = playback_ && !keyScript_ && keys.Size() == 0;
  if (!paced_ && !waitsForKey && !host.Paused() && !host.QuitRequested()) {
    // The clock is read every few polls, since a poll takes microseconds
    // and a reading costs a call into the page.
    if (++pollsSinceReading_ < kPollsPerReading) return false;
    pollsSinceReading_ = 0;
    now_ = HostKeys::Clock::now();
    if (now_ - sliceStart_ < kUnpacedSlice) return false;
  }
  return true;
}

double WebFrontEnd::Answer(double nowMs, double dueByMs) {
  if (Keys().QuitRequested()) {
    quitTaken_ = true;
    throw ProgramEnd{0};
  }
  // Keys typed while the program ran or waited, oldest first.
  for (int packed; (packed = starburst_page_next_key()) >= 0;) {
    PollKeys()->Push(Keystroke{static_cast<std::uint8_t>(packed & 0xFF),
                               static_cast<std::uint8_t>(packed >> 8)});
  }
  const Clock::time_point now = PageTime(nowMs);
  const Clock::time_point dueBy = PageTime(dueByMs);
  for (;;) {
    const Next next = Step(now, dueBy);
    switch (next.kind) {
      case Next::Kind::kAnswer:
        EndPoll();
        now_ = sliceStart_ = HostKeys::Clock::now();
        return kAnswered;
      case Next::Kind::kUntil:
        // Unpaced, the look at a poll's events is the browser's turn; paced,
        // a time due by `now` belongs to this display frame.
        if (Unpaced()) return kSoon;
        if (next.until > dueBy) return PageMs(next.until);
        break;
      case Next::Kind::kHeld:
      case Next::Kind::kKey:
      case Next::Kind::kStop:
        return kUntilEvent;
    }
  }
}

}  // namespace starburst
