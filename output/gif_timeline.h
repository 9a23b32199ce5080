// Turns the machine times at which frames appear into GIF frames with delays
// in centiseconds.
//
// Every frame boundary is rounded to the nearest centisecond on its own, so
// the rounding error never accumulates: the whole recording lasts as long as
// the run did, to within half a centisecond. Viewers stretch delays below
// 2 cs, so a frame that would be shorter is merged with the one after it, and
// the later frame's picture is kept. A frame rate, when set, samples the
// screen at evenly spaced instants and keeps only what was showing then.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "machine/hardware/pacing.h"

namespace starburst {

inline constexpr int kShortestGifDelay = 2;  // centiseconds
inline constexpr int kHighestGifFps = 100 / kShortestGifDelay;
inline constexpr MachineTime kTicksPerCentisecond = kTicksPerSecond / 100;

template <class Frame>
class GifTimeline {
 public:
  using Emit = std::function<void(Frame&&, int delayCs)>;
  using Same = std::function<bool(const Frame&, const Frame&)>;

  // `fps` 0 keeps every frame; otherwise 1 to kHighestGifFps.
  GifTimeline(int fps, Emit emit, Same same)
      : fps_(fps), scale_(fps > 0 ? fps : 1), emit_(std::move(emit)), same_(std::move(same)) {}

  // A frame appears at machine time `at`; times never go back.
  void Appear(Frame frame, MachineTime at) {
    if (latest_) {
      if (fps_ == 0) {
        Sampled(std::move(*latest_), latestAt_ * scale_);
      } else if (std::optional<std::int64_t> g = GridPointIn(latestAt_, at)) {
        Sampled(std::move(*latest_), *g);
      }
    }
    latest_ = std::move(frame);
    latestAt_ = at;
  }

  // The recording ends at machine time `end`: everything left is emitted.
  void Finish(MachineTime end) {
    if (end < latestAt_) end = latestAt_;
    if (latest_) {
      std::optional<std::int64_t> g;
      if (fps_ == 0 || !pending_) {
        g = latestAt_ * scale_;  // a recording never comes out empty
      } else {
        g = GridPointIn(latestAt_, end);
      }
      if (g) Sampled(std::move(*latest_), *g);
      latest_.reset();
    }
    if (!pending_) return;
    int delay = static_cast<int>(Centiseconds(end * scale_) - position_);
    if (delay < kShortestGifDelay && ready_) {
      ready_->first = std::move(*pending_);
      ready_->second += delay;
    } else {
      Release();
      ready_.emplace(std::move(*pending_), delay);
    }
    pending_.reset();
    Release();
  }

 private:
  // Boundaries are kept in ticks times the frame rate, so the sampling
  // instants k / fps seconds are whole numbers.
  std::int64_t Centiseconds(std::int64_t boundary) const {
    const std::int64_t unit = kTicksPerCentisecond * scale_;
    return (boundary + unit / 2) / unit;
  }

  // The first sampling instant in [from, to), if there is one.
  std::optional<std::int64_t> GridPointIn(MachineTime from, MachineTime to) const {
    const std::int64_t step = kTicksPerSecond;  // one sampling interval, scaled
    std::int64_t g = (from * scale_ + step - 1) / step * step;
    if (g < to * scale_) return g;
    return std::nullopt;
  }

  // `frame` is what shows from `boundary` on.
  void Sampled(Frame frame, std::int64_t boundary) {
    std::int64_t cs = Centiseconds(boundary);
    if (!pending_) {
      pending_ = std::move(frame);
      position_ = cs;
      return;
    }
    if (same_(*pending_, frame)) return;
    if (cs - position_ >= kShortestGifDelay) {
      Release();
      ready_.emplace(std::move(*pending_), static_cast<int>(cs - position_));
      position_ = cs;
    }
    pending_ = std::move(frame);
  }

  // The frame whose delay is settled is held back one step, so that a final
  // frame too short to stand alone can still be merged into it.
  void Release() {
    if (!ready_) return;
    emit_(std::move(ready_->first), ready_->second);
    ready_.reset();
  }

  int fps_;
  std::int64_t scale_;
  Emit emit_;
  Same same_;
  std::optional<Frame> latest_;  // the frame on the screen now
  MachineTime latestAt_ = 0;
  std::optional<Frame> pending_;  // sampled; its end is not known yet
  std::int64_t position_ = 0;     // where pending_ starts, in centiseconds
  std::optional<std::pair<Frame, int>> ready_;
};

}  // namespace starburst
