// The hosted loop: what every native front end does around the machine, in
// one place, on the core that the page shares (host_core.h). It answers
// each poll at its machine time on the wall clock, blocking in the port's
// WaitEvents until what the core waits for comes, presents each frame when
// its time is due, offers every keystroke to the host's keys before the
// machine's buffer, holds the machine while paused and steps it, keeps the
// title and the lines over the picture, saves screenshots, and starts the
// host's state again with each run. A port (the window, the terminal) does
// only what needs its screen: present a frame, wait for events until a
// deadline or a descriptor, set the title, and draw the host's lines when it
// draws. Without a screen (headless) the loop keeps no frame and no pace: a
// poll takes the keys that came, and in the playback waits only as the port
// says.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontends/host/host_core.h"
#include "frontends/hosted.h"
#include "posix/descriptors.h"

namespace starburst {

// A frame as the machine showed it, kept for its time and for a screenshot.
struct HostFrame final : PageSource {
  Page page;
  Palette palette{};
  MachineTime at = 0;
  const Page& VisiblePixels() const override { return page; }
};

class HostLoop : public HostedFrontEnd, protected HostCore {
 public:
  using Clock = HostCore::Clock;
  using PlaybackWait = HostCore::PlaybackWait;

  void NewRun() override;
  void Show(const ScreenView& screen) final;
  void Sync(const Poll& poll, KeyBuffer& keys) final;
  void AwaitReadable(int fd) final;

 protected:
  // ---- What a port does.

  // Whether the port has its screen (Open went through, Close not yet).
  virtual bool Opened() const = 0;
  // Handles the events that came and waits for more until `deadline`, or
  // until `fd` or the wake-up descriptor (WakeFd(), either -1 for none) is
  // readable. Each keystroke goes to Key, the Pause key to PausePressed;
  // after each event it returns kTimeout early once WaitOver says so.
  virtual WaitResult WaitEvents(Clock::time_point deadline, int fd) = 0;
  // Puts `frame` on screen.
  virtual void Present(const HostFrame& frame) = 0;
  // One line for the user (a screenshot's name); standard error by default.
  virtual void Say(const std::string& line);

  // ---- What a port calls.

  // The host's keys (see HostCore::StartHost). Screenshots are the 4:3
  // picture at `screenshotScale`, or 320 x 200 at 0.
  void StartHost(HostKeySettings settings, int screenshotScale);
  using HostCore::StopHost;
  using HostCore::Host;
  // A keystroke the screen took; the host's own never reach the machine.
  // True when it was the host's. Throws ProgramEnd for the host's quit.
  bool Key(Keystroke k);
  void PausePressed() { HostCore::PausePressed(Clock::now()); }
  using HostCore::UpdateTitle;
  using HostCore::ForgetTitle;
  using HostCore::WaitOver;
  using HostCore::Lines;
  using HostCore::Opacity;
  using HostCore::HelpShown;
  using HostCore::LinesChange;
  using HostCore::OverlayChanged;
  using HostCore::SetTitle;
  // The port has no screen: frames are neither kept nor presented, and polls
  // are not paced; a playback poll waits as `wait` says. Only a loop with no
  // screen runs unpaced.
  void RunWithoutScreen(PlaybackWait wait) { Unpace(wait); }

 private:
  void PresentFrame() final;
  void SaveScreenshot(Clock::time_point now) final;

  int screenshotScale_ = 0;
  HostFrame shown_, pending_;
};

}  // namespace starburst
