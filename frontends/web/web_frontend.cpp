#include "frontends/web/web_frontend.h"

#include "frontends/web/page_imports.h"

namespace starburst {

void WebFrontEnd::Show(const ScreenView& screen) {
  source_ = &screen.source;
  palette_ = &screen.palette;
  // The page draws the newest picture at its next display frame.
  starburst_page_shown();
}

void WebFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  const MachineTime now = poll.now;
  playback_ = poll.phase == Phase::kPlayback;
  // A pace in milliseconds of machine time; with no pace the page only takes
  // its turn now and then.
  starburst_page_wait(paced_ ? static_cast<double>(now) * 1000.0 / kTicksPerSecond : -1.0);
  // Keys typed while the program ran or waited, oldest first.
  for (int packed; (packed = starburst_page_next_key()) >= 0;) {
    const Keystroke k{static_cast<std::uint8_t>(packed & 0xFF),
                      static_cast<std::uint8_t>(packed >> 8)};
    keys.Push(k);
  }
}

}  // namespace starburst
