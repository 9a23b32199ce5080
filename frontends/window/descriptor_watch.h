// Turns "a descriptor became readable" into an SDL event, so the window can
// sleep in SDL's own event wait for as long as it likes and still wake at
// once for redirected input or a terminating signal.
#pragma once

#include <SDL.h>

#include <atomic>
#include <thread>

namespace starburst {

class DescriptorWatch {
 public:
  DescriptorWatch() = default;
  ~DescriptorWatch();
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;

  // Makes sure that one event of `eventType` is pushed once `fd` or
  // `wakeFd` (either may be -1) is readable. The event may also come late,
  // after the descriptor was read: whoever receives it checks again.
  bool Arm(Uint32 eventType, int fd, int wakeFd);
  void Stop();

 private:
  struct Request {
    Uint32 eventType;
    int fd, wakeFd;
    bool stop;
  };
  void Run();

  int control_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> armed_{false};
  Request sent_{0, -2, -2, false};
};

}  // namespace starburst
