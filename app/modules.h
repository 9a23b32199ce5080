// Finds the front-end modules. A module is looked for only at places fixed
// relative to the program's own executable, never through the environment
// or the working directory, so nobody can make the program load their code.
#pragma once

#include <string>

#include "frontends/module.h"
#include "output/recording_module.h"

namespace starburst {

enum class ModuleName { kWindow, kTerminal };

// "window" or "terminal".
const char* ModuleLabel(ModuleName name);

// Whether this program was built with the module at all.
bool ModuleBuilt(ModuleName name);

// The module's table, loaded on first use; null with the reason in `error`
// when it cannot be had.
const FrontEndModule* LoadModule(ModuleName name, std::string* error);

// The module that writes `format`: the GIF and WebP recordings, or the
// videos. Loaded on first use; null with the reason in `error`.
const RecordingModule* LoadRecordingModule(RecordingFormat format, std::string* error);

}  // namespace starburst
