// The page's front end: the screen is a canvas that the page's script draws,
// keys come from the page's key and touch events, and every wait hands the
// browser its thread (through Asyncify) until a display frame is due.
//
// What the canvas shows may be a sample of what the machine shows (calm
// mode), and the host may end the run (its quit key); neither reaches the
// machine's pages or its keys.
#pragma once

#include <cstdint>

#include "machine/hardware/frontend.h"
#include "machine/hardware/surface.h"

namespace starburst {

// The frames calm mode shows: during the drawing only those of one page of
// the six, so the figure grows without its flicker; during the playback a
// frame only once a third of a second of machine time has passed since the
// last one shown.
class CalmSampler {
 public:
  static constexpr int kDrawingPage = 1;
  static constexpr MachineTime kPlaybackGap = kTicksPerSecond / 3;

  bool Shows(bool playback, int machinePage, MachineTime at) {
    const bool shows = playback ? !shownAny_ || at - lastShown_ >= kPlaybackGap
                                : machinePage == kDrawingPage;
    if (shows) {
      shownAny_ = true;
      lastShown_ = at;
    }
    return shows;
  }

 private:
  bool shownAny_ = false;
  MachineTime lastShown_ = 0;
};

class WebFrontEnd final : public FrontEnd {
 public:
  // `paced` follows the machine's pace; otherwise the run only lets the
  // browser draw and take events now and then.
  explicit WebFrontEnd(bool paced, bool calm) : paced_(paced), calm_(calm) {}
  // The surface, whose active page during the drawing is the page each frame
  // shows.
  void FollowSurface(const Surface* surface) { surface_ = surface; }

  void Open() override {}
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;
  void AwaitReadable(int) override {}
  void Close() override;

  void SetCalm(bool calm);
  // What the canvas shows: the machine's screen, or calm mode's last sample;
  // null before the graphics mode.
  const Page* Shown() const;
  const Palette* Colours() const { return palette_; }
  // Whether the latest poll was one of the playback's.
  bool InPlayback() const { return playback_; }
  // Frames the drawing has shown, and the machine time a playback frame lasts
  // at the speed now (0 until the playback's first countdown).
  std::uint64_t DrawingFrames() const { return drawingFrames_; }
  MachineTime PlaybackFrameTicks() const { return playbackFrameTicks_; }
  // The host's quit: the run ends at its next poll, as if the program ended.
  bool QuitTaken() const { return quitTaken_; }
  WallPacer& Pacer() { return pacer_; }

 private:
  // Tells the page about the frame shown last, sampled for calm mode.
  void Present();

  bool paced_;
  bool calm_;
  const Surface* surface_ = nullptr;
  bool playback_ = false;
  std::uint64_t drawingFrames_ = 0;
  MachineTime playbackFrameTicks_ = 0;
  bool quitTaken_ = false;
  WallPacer pacer_;
  CalmSampler sampler_;
  // The frame shown last, until the poll after it says which phase it was.
  bool pending_ = false;
  int pendingPage_ = 0;
  MachineTime pendingAt_ = 0;
  MachineTime lastShownAt_ = 0;
  const PageSource* source_ = nullptr;
  const Palette* palette_ = nullptr;
  Page held_;
  bool holding_ = false;
};

}  // namespace starburst
