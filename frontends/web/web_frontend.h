// The page's front end: the screen is a canvas that the page's script draws,
// keys come from the page's key and touch events. The page runs the machine
// from its display frames and messages: at a poll that needs the page's turn
// the machine stays stopped, the browser has its thread until a display
// frame is due, and the page goes on with Sync.
//
// What the canvas shows may be a sample of what the machine shows (calm
// mode), and the host's keys (HostKeys, as in the window and the terminal)
// may pause, step or end the run; none of it reaches the machine's pages or
// its keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "frontends/host/host_keys.h"
#include "frontends/host/sampling.h"
#include "machine/hardware/frontend.h"

namespace starburst {

class WebFrontEnd final : public FrontEnd {
 public:
  // `paced` follows the machine's pace; otherwise the run only lets the
  // browser draw and take events now and then. `keyScript`: the keys come
  // from the address, not the keyboard.
  WebFrontEnd(bool paced, bool calm, bool keyScript)
      : paced_(paced), calm_(calm), keyScript_(keyScript) {}

  // What Polled returns where the page waits for a key before the machine
  // goes on.
  static constexpr double kUntilKey = -3;

  void Open() override {}
  void Show(const ScreenView& screen) override;
  // Told at every poll before the page answers it, with the keys already in
  // the machine's buffer: whether the page takes its turn there, and if so
  // the machine time that must be due first (-1: none, unpaced; kUntilKey).
  // With no turn the poll is answered at once, with no key.
  std::optional<double> Polled(const Poll& poll, std::size_t keysWaiting);
  // The answer to a poll at which the page took its turn: the keys typed
  // meanwhile, or the host's quit.
  void Sync(const Poll& poll, KeyBuffer& keys) override;
  void Close() override {}

  void SetCalm(bool calm);
  // What the canvas shows: the machine's screen, or calm mode's last sample;
  // null before the graphics mode.
  const Page* Shown() const;
  const Palette* Colours() const { return palette_; }
  // Whether the latest poll was one of the playback's.
  bool InPlayback() const { return playback_; }
  // Frames the drawing has shown.
  std::uint64_t DrawingFrames() const { return drawingFrames_; }
  // The host's keys and what the host says about the run.
  HostKeys& Host() { return host_; }
  // The host's quit: the run ends at its next poll, as if the program ended.
  bool QuitTaken() const { return quitTaken_; }
  WallPacer& Pacer() { return pacer_; }

 private:
  bool paced_;
  bool calm_;
  bool keyScript_;
  bool playback_ = false;
  std::uint64_t drawingFrames_ = 0;
  HostKeys host_{HostKeySettings{.calmKey = true}, HostKeys::Clock::now()};
  bool quitTaken_ = false;
  WallPacer pacer_;
  // Follows every frame and poll, so that calm mode can start at any moment.
  CalmRule calmRule_;
  const PageSource* source_ = nullptr;
  const Palette* palette_ = nullptr;
  Page held_;
  bool holding_ = false;
  // A frame for the canvas that the page has not heard of yet.
  bool shownPending_ = false;
  // When the last wait returned; the slice is the page's own (page/pace.js).
  static constexpr std::chrono::milliseconds kUnpacedSlice{50};
  static constexpr int kPollsPerReading = 8;
  // The run's first slice starts with it.
  HostKeys::Clock::time_point sliceStart_ = HostKeys::Clock::now();
  HostKeys::Clock::time_point now_ = HostKeys::Clock::now();
  int pollsSinceReading_ = 0;
};

}  // namespace starburst
