// What ends a Wayland screensaver: the first key press, a pointer moved
// more than a few pixels, a button, a wheel or a touch, on any seat. Nothing
// of it reaches the machine.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace starburst {

class LayerInput {
 public:
  // How far the pointer may drift, in points, before it counts as moved: a
  // desk that shakes does not end the screensaver.
  static constexpr double kDrift = 5.0;

  LayerInput() = default;
  ~LayerInput();
  LayerInput(const LayerInput&) = delete;
  LayerInput& operator=(const LayerInput&) = delete;

  // A seat the compositor announced under `global`, or took away.
  void Add(std::uint32_t global, wl_seat* seat);
  bool Remove(std::uint32_t global);
  void Clear();

  // Whether someone has touched anything since the start.
  bool Touched() const { return touched_; }

  // The seats' events.
  struct Seat {
    LayerInput* input = nullptr;
    std::uint32_t global = 0;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wl_touch* touch = nullptr;
    bool placed = false;  // where the pointer first was is known
    double x = 0, y = 0;
  };
  void Capabilities(Seat& seat, std::uint32_t capabilities);
  void Touch() { touched_ = true; }

 private:
  static void Release(Seat& seat);
  std::vector<std::unique_ptr<Seat>> seats_;
  bool touched_ = false;
};

}  // namespace starburst
