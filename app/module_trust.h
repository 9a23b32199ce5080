// Loads a module's file only when nobody but root and the user running the
// program could have put it there or changed it, and only when it is whole:
// the loader runs a module's constructors inside dlopen, and maps its
// segments, so a planted or cut-short file must be refused before that.
#pragma once

#include <string>

namespace starburst {

// The module at the absolute `path` loaded as dlopen(RTLD_NOW | RTLD_LOCAL)
// loads it; null with the reason in `error`, or with `missing` set when
// nothing is there, so that the caller may look elsewhere.
void* OpenTrustedModule(const std::string& path, bool* missing, std::string* error);

}  // namespace starburst
