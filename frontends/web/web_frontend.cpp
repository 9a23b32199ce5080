#include "frontends/web/web_frontend.h"

#include "frontends/web/page_imports.h"

namespace starburst {

void WebFrontEnd::Show(const ScreenView& screen) {
  // A frame shown with no poll since the one before (the graphics mode's
  // first blank screen) belongs to the phase seen last.
  if (pending_) Present();
  source_ = &screen.source;
  palette_ = &screen.palette;
  pending_ = true;
  pendingAt_ = screen.at;
  pendingPage_ = surface_ != nullptr ? surface_->ActivePage() : 0;
  lastShownAt_ = screen.at;
}

void WebFrontEnd::Present() {
  pending_ = false;
  const bool onCanvas = !calm_ || sampler_.Shows(playback_, pendingPage_, pendingAt_);
  if (calm_ && onCanvas) {
    held_ = source_->VisiblePixels();
    holding_ = true;
  }
  // The page draws the picture at its next display frame.
  starburst_page_shown(onCanvas ? 1 : 0);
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

void WebFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  const MachineTime now = poll.now;
  playback_ = poll.phase == Phase::kPlayback;
  // During the drawing every poll follows one frame advance.
  if (!playback_) ++drawingFrames_;
  // The playback's second poll of a frame follows its countdown: from the
  // frame's start to here is what the frame lasts at this speed.
  if (playback_ && now - lastShownAt_ > kShownFrameTicks) playbackFrameTicks_ = now - lastShownAt_;
  if (pending_) Present();
  // A pace in machine ticks; with no pace the page only takes its turn now
  // and then.
  starburst_page_wait(paced_ ? static_cast<double>(now) : -1.0);
  if (starburst_page_quit()) {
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

void WebFrontEnd::Close() {
  if (pending_) Present();
}

}  // namespace starburst
