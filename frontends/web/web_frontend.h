// The page's front end: the screen is a canvas that the page's script draws,
// keys come from the page's key and touch events, and every wait hands the
// browser its thread (through Asyncify) until a display frame is due.
#pragma once

#include <cstdint>

#include "machine/hardware/frontend.h"

namespace starburst {

class WebFrontEnd final : public FrontEnd {
 public:
  // `paced` follows the machine's pace; otherwise the run only lets the
  // browser draw and take events now and then.
  explicit WebFrontEnd(bool paced) : paced_(paced) {}

  void Open() override {}
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;
  void AwaitReadable(int) override {}
  void Close() override {}

  // What the screen shows now, or null before the graphics mode.
  const PageSource* Screen() const { return source_; }
  const Palette* Colours() const { return palette_; }
  // Whether the latest poll was one of the playback's.
  bool InPlayback() const { return playback_; }

 private:
  bool paced_;
  bool playback_ = false;
  const PageSource* source_ = nullptr;
  const Palette* palette_ = nullptr;
};

}  // namespace starburst
