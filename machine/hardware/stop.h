// What ends a run from outside the machine. The machine only asks, at every
// key poll, whether something has asked it to end; what can ask is the
// host's affair.
#pragma once

namespace starburst {

class StopRequest {
 public:
  // The exit status the run is asked to end with, or 0 while nothing asks.
  virtual int Status() const = 0;

 protected:
  ~StopRequest() = default;
};

}  // namespace starburst
