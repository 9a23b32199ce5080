// One run of the program with a chosen front end, from the start-up line to
// the exit status.
#pragma once

#include <string>

#include "app/options.h"
#include "machine/hardware/surface.h"

namespace starburst {

// The text that reports a failing display operation, line ends included.
std::string FailureText(const SurfaceFailure& failure);

int Run(const Options& options);

}  // namespace starburst
