// Remembers the sines and cosines along a run of angles that comes round
// again in the same order: a fan's dots from one step to the next, a ring,
// a rosette's passes. Each place in the run keeps the last few angles asked
// for there and their results, so a repeat costs a few comparisons and a
// read in sequence, where the hashed cache (cache.cpp) costs a read anywhere
// in a large table. A fan's angle at a place drifts by a rounding between
// steps and comes back, which a single angle would miss. The results are
// the functions' own, whatever the run does.
#pragma once

#include <cstddef>
#include <vector>

#include "machine/hardware/numeric/functions.h"

namespace starburst {

class AngleRun {
 public:
  // A miss is asked of `cache`.
  explicit AngleRun(AngleCache& cache) : cache_(&cache) {}

  // Back to the run's first place.
  void Restart() { place_ = 0; }

  // The sine and cosine of the run's next angle.
  SineCosine Next(Ext angle) {
    if (angle == 0) return {angle, 1};  // sin(±0) = ±0, cos(±0) = 1 exactly
    Place* place = Take();
    if (place == nullptr) return cache_->SinCos(angle);
    Slot& slot = place->Find(angle);
    if (slot.known != (kSine | kCosine)) slot = {angle, cache_->SinCos(angle), kSine | kCosine};
    return slot.value;
  }

  // The sine alone: a run asks for one or the other throughout.
  Ext NextSine(Ext angle) {
    if (angle == 0) return angle;
    Place* place = Take();
    if (place == nullptr) return cache_->Sin(angle);
    Slot& slot = place->Find(angle);
    if ((slot.known & kSine) == 0) slot = {angle, {cache_->Sin(angle), 0}, kSine};
    return slot.value.sine;
  }

 private:
  // Longer runs than the figures make are not remembered.
  static constexpr std::size_t kMaxPlaces = 1 << 14;
  static constexpr unsigned kSine = 1, kCosine = 2;
  // A place's angle drifts by a rounding from step to step and comes back:
  // each place keeps its last few.
  static constexpr int kKept = 4;

  struct Slot {
    Ext angle = 0;
    SineCosine value;
    unsigned known = 0;  // kSine, kCosine
  };

  struct Place {
    Slot slots[kKept];
    unsigned next = 0;  // the slot a new angle takes, in turn
    // The slot of this angle; else the next in turn, emptied (never a
    // zero: -0 and +0 compare equal, and are answered above).
    Slot& Find(Ext angle) {
      for (Slot& slot : slots) {
        if (slot.known != 0 && angle == slot.angle) return slot;
      }
      Slot& slot = slots[next];
      next = (next + 1) % kKept;
      slot.known = 0;
      return slot;
    }
  };

  Place* Take() {
    if (place_ >= kMaxPlaces) return nullptr;
    if (place_ == places_.size()) places_.emplace_back();
    return &places_[place_++];
  }

  AngleCache* cache_;
  std::vector<Place> places_;
  std::size_t place_ = 0;
};

}  // namespace starburst
