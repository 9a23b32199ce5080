// Finds the front-end modules. A module is looked for only at places fixed
// relative to the program's own executable, never through the environment
// or the working directory, so nobody can make the program load their code.
#pragma once

#include <cstddef>
#include <string>

#include "frontends/module.h"
#include "output/recording_module.h"
#include "output/recordings.h"

namespace starburst {

// The front ends that are modules, as front_ends.def lists them.
enum class ModuleName {
#define STARBURST_FRONT_END(Name, name, BUILT) k##Name,
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END
};
inline constexpr std::size_t kFrontEndModules = 0
#define STARBURST_FRONT_END(Name, name, BUILT) +1
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END
    ;

// "window" or "terminal": the module's name in messages and files.
const char* ModuleLabel(ModuleName name);

// Whether this program was built with the module at all.
bool ModuleBuilt(ModuleName name);

// The module's table, loaded on first use; null with the reason in `error`
// when it cannot be had.
const starburst_front_end_table* LoadModule(ModuleName name, std::string* error);

// The module that writes `format`: the GIF and WebP recordings, or the
// videos. Loaded on first use; null with the reason in `error`.
const starburst_recording_table* LoadRecordingModule(RecordingFormat format, std::string* error);

}  // namespace starburst
