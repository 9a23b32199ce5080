// The pacing clock: the time of the machine that the surface stands in for.
//
// The machine never sleeps; its pace comes from the work it does. The clock
// counts that work in machine time, so a front end can show the animation at
// the pace the original machine had, and a recorder can stamp each frame.
#pragma once

#include <chrono>
#include <cstdint>

namespace starburst {

// Machine time in ticks of 1/60,000 s, so that both costs below are whole.
using MachineTime = std::int64_t;

inline constexpr MachineTime kTicksPerSecond = 60000;
// One pass of the playback countdown costs 1 ms.
inline constexpr MachineTime kCountdownPassTicks = 60;
// One frame shown on the visible page costs one frame of a 60 Hz display.
inline constexpr MachineTime kShownFrameTicks = 1000;

class MachineClock {
 public:
  MachineTime Now() const { return now_; }
  void Advance(MachineTime ticks) { now_ += ticks; }

 private:
  MachineTime now_ = 0;
};

// Maps machine time onto the wall clock for a front end that follows the pace.
// After a stall (the process was stopped, the display blocked) it does not
// rush the missed frames; it takes up the pace again from the moment it
// notices the stall.
class WallPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // How late a deadline may be met before it counts as a stall.
  static constexpr auto kStallSlack = std::chrono::milliseconds(100);

  // The wall time at which machine time `t` is due.
  Clock::time_point Deadline(MachineTime t) { return Deadline(t, Clock::now()); }

  // The same at wall time `now`, for a front end that keeps its own clock.
  Clock::time_point Deadline(MachineTime t, Clock::time_point now) {
    if (!anchored_) Anchor(t, now);
    auto due = origin_ + ToWall(t);
    if (now > due + kStallSlack) {
      Anchor(t, now);
      due = now;
    }
    return due;
  }

  // Restarts the pace so that machine time `t` is due now.
  void Anchor(MachineTime t, Clock::time_point now) {
    origin_ = now - ToWall(t);
    anchored_ = true;
  }

  static Clock::duration ToWall(MachineTime t) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>(t));
  }

 private:
  Clock::time_point origin_{};
  bool anchored_ = false;
};

}  // namespace starburst
