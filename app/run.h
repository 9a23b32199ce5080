// One run of the program with a chosen front end, from the start-up line to
// the exit status.
#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "machine/hardware/frontend.h"
#include "machine/hardware/surface.h"

namespace starburst {

// The front end that the options ask for, or the one that suits where the
// program runs.
std::unique_ptr<FrontEnd> ChooseFrontEnd(const Options& options);

// The text that reports a failing display operation, line ends included.
std::string FailureText(const SurfaceFailure& failure);

int Run(const Options& options);

}  // namespace starburst
