// Which front end shows the screen: the one the options ask for, or the one
// that suits where the program runs.
#pragma once

#include <memory>

#include "app/options.h"
#include "frontends/hosted.h"

namespace starburst {

// `keyScript`: the keys come from a script, not from whatever shows the
// screen.
std::unique_ptr<HostedFrontEnd> ChooseFrontEnd(const Options& options, bool keyScript);

}  // namespace starburst
