// Front ends that stand in front of another and change only what reaches it:
// the calm mode, which shows fewer frames, and the end after a number of
// playback cycles. The machine, its pages and its polls stay as they are.
#pragma once

#include <memory>
#include <optional>

#include "machine/hardware/frontend.h"

namespace starburst {

// Passes every call on to the front end it wraps.
class Relay : public FrontEnd {
 public:
  explicit Relay(std::unique_ptr<FrontEnd> inner) : inner_(std::move(inner)) {}
  void NewRun() override { inner_->NewRun(); }
  void ClearText() override { inner_->ClearText(); }
  void Open() override { inner_->Open(); }
  void Show(const ScreenView& screen) override { inner_->Show(screen); }
  void Sync(const Poll& poll, KeyBuffer& keys) override { inner_->Sync(poll, keys); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<FrontEnd> inner_;
};

// The calm mode's rule, for viewers whom the flicker troubles. During the
// drawing only every sixth frame is shown, so the screen shows one of the six
// pages and the figure grows without flickering; in the playback a frame is
// shown only once a third of a second of machine time has passed since the
// last. The page follows it too.
class CalmRule {
 public:
  static constexpr MachineTime kPlaybackGap = kTicksPerSecond / 3;

  // Whether the frame the screen shows at `at` is shown; asked once a frame.
  bool Shows(MachineTime at);
  // Told at every poll.
  void Polled(Phase phase) {
    phase_ = phase;
    if (phase == Phase::kDrawing) ++drawingPolls_;
  }

 private:
  Phase phase_ = Phase::kDrawing;
  std::uint64_t drawingPolls_ = 0;
  std::optional<MachineTime> lastShown_;
};

class CalmFrontEnd final : public Relay {
 public:
  using Relay::Relay;
  void NewRun() override;
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;

 private:
  CalmRule rule_;
};

// Ends the run after `cycles` cycles of the six playback pages, at the poll
// where an Enter would end it after the last frame.
class CyclesFrontEnd final : public Relay {
 public:
  CyclesFrontEnd(std::unique_ptr<FrontEnd> inner, int cycles)
      : Relay(std::move(inner)), frames_(std::uint64_t(cycles) * 6) {}
  void NewRun() override;
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;

 private:
  std::uint64_t frames_;
  std::uint64_t playbackFrames_ = 0;
  bool shownSincePoll_ = false;
  int pollsSinceFrame_ = 0;
};

}  // namespace starburst
