// Remembers the sines and cosines along a run of angles that comes round
// again in the same order: a fan's dots from one step to the next, a ring,
// a rosette's passes. Each place in the run keeps the last angle asked for
// there and its results, so a repeat costs one comparison and a read in
// sequence, where the hashed cache (cache.cpp) costs a read anywhere in a
// large table. The results are the functions' own, whatever the run does.
#pragma once

#include <cstddef>
#include <vector>

#include "machine/hardware/numeric/functions.h"

namespace starburst {

class AngleRun {
 public:
  // Back to the run's first place.
  void Restart() { place_ = 0; }

  // The sine and cosine of the run's next angle.
  SineCosine Next(Ext angle) {
    if (angle == 0) return {angle, 1};  // sin(±0) = ±0, cos(±0) = 1 exactly
    Slot* slot = Take(angle);
    if (slot == nullptr) return SinCos(angle);
    if (!slot->known) *slot = {angle, SinCos(angle), true};
    return slot->value;
  }

  // The sine alone: a run asks for one or the other throughout.
  Ext NextSine(Ext angle) {
    if (angle == 0) return angle;
    Slot* slot = Take(angle);
    if (slot == nullptr) return Sin(angle);
    if (!slot->known) *slot = {angle, {Sin(angle), 0}, true};
    return slot->value.sine;
  }

 private:
  // Longer runs than the figures make are not remembered.
  static constexpr std::size_t kMaxPlaces = 1 << 14;

  struct Slot {
    Ext angle = 0;
    SineCosine value;
    bool known = false;
  };

  // The slot of the next place, marked unknown unless it holds this angle
  // (never a zero: -0 and +0 compare equal, and are answered above).
  Slot* Take(Ext angle) {
    if (place_ >= kMaxPlaces) return nullptr;
    if (place_ == slots_.size()) slots_.emplace_back();
    Slot* slot = &slots_[place_++];
    if (!(slot->known && angle == slot->angle)) slot->known = false;
    return slot;
  }

  std::vector<Slot> slots_;
  std::size_t place_ = 0;
};

}  // namespace starburst
