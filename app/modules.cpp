#include "app/modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/module_trust.h"

namespace starburst {
namespace {

// A module's table once it has been asked for, or why there is none.
template <typename Table>
struct Slot {
  bool tried = false;
  const Table* table = nullptr;
  std::string error;
};

std::array<Slot<FrontEndModule>, 2> gSlots;

#if STARBURST_MODULES

// The folder of the running executable, with a trailing slash.
std::optional<std::string> ExecutableFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return std::nullopt;
  std::string_view p(path, static_cast<std::size_t>(n));
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(p.substr(0, slash + 1));
}

// The table that the module `label` gives from its entry point
// starburst_<label>_module, made for `version`; null with the reason in
// `error`. `lacking` names what a table lacks, if anything. The module stays
// loaded for the rest of the run: the objects it makes live in its code.
const void* LoadTable(const std::string& label, int version,
                      const char* (*lacking)(const void* table), std::string* error) {
  const std::string file = "starburst-" + label + ".so";
  const std::string symbol = "starburst_" + label + "_module";
  std::optional<std::string> folder = ExecutableFolder();
  if (!folder) {
    *error = "cannot find the program's own folder";
    return nullptr;
  }
  // Beside the executable in the build tree; under the library folder once
  // installed. Both paths are absolute, so the loader searches nowhere else.
  for (const std::string& dir : {*folder, *folder + STARBURST_MODULE_DIR "/"}) {
    const std::string path = dir + file;
    bool missing = false;
    void* handle = OpenTrustedModule(path, &missing, error);
    if (missing) continue;
    if (handle == nullptr) return nullptr;
    using Entry = const void* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, symbol.c_str()));
    if (entry == nullptr) {
      *error = path + ": no " + symbol;
      dlclose(handle);
      return nullptr;
    }
    const void* table = entry();
    // Every table starts with its version.
    if (table == nullptr || *static_cast<const int*>(table) != version) {
      *error = path + ": made for another version of the program";
      dlclose(handle);
      return nullptr;
    }
    if (const char* what = lacking(table)) {
      *error = path + ": " + what;
      dlclose(handle);
      return nullptr;
    }
    return table;
  }
  *error = file + " is not installed beside the program (looked in " + *folder + " and " +
           *folder + STARBURST_MODULE_DIR + ")";
  return nullptr;
}

// A module this program was built with.
const FrontEndModule* Load(ModuleName name, std::string* error) {
  // Every front-end module makes front ends; only the key decoder is optional.
  auto lacking = [](const void* table) -> const char* {
    auto t = static_cast<const FrontEndModule*>(table);
    return t->make == nullptr || t->reach == nullptr
               ? "offers no front end (its functions are missing)"
               : nullptr;
  };
  return static_cast<const FrontEndModule*>(
      LoadTable(ModuleLabel(name), FrontEndModule::kVersion, lacking, error));
}

const RecordingModule* LoadRecording(const char* label, std::string* error) {
  auto lacking = [](const void* table) -> const char* {
    return static_cast<const RecordingModule*>(table)->open == nullptr
               ? "offers no recording (its function is missing)"
               : nullptr;
  };
  return static_cast<const RecordingModule*>(
      LoadTable(label, RecordingModule::kVersion, lacking, error));
}

#else

// A module this program was built with.
const FrontEndModule* Load([[maybe_unused]] ModuleName name, std::string*) {
#if STARBURST_WINDOW
  if (name == ModuleName::kWindow) return starburst_window_module();
#endif
#if STARBURST_TERMINAL
  if (name == ModuleName::kTerminal) return starburst_terminal_module();
#endif
  return nullptr;
}

const RecordingModule* LoadRecording(const char* label, std::string*) {
#if STARBURST_VIDEO
  if (std::string_view(label) == "video") return starburst_video_module();
#endif
  (void)label;
  return starburst_recording_module();
}

#endif

}  // namespace

const char* ModuleLabel(ModuleName name) {
  return name == ModuleName::kWindow ? "window" : "terminal";
}

bool ModuleBuilt(ModuleName name) {
  return name == ModuleName::kWindow ? STARBURST_WINDOW : STARBURST_TERMINAL;
}

const FrontEndModule* LoadModule(ModuleName name, std::string* error) {
  Slot<FrontEndModule>& slot = gSlots[static_cast<std::size_t>(name)];
  if (!slot.tried) {
    slot.tried = true;
    if (ModuleBuilt(name)) {
      slot.table = Load(name, &slot.error);
    } else {
      slot.error = std::string("this program was built without the ") + ModuleLabel(name);
    }
  }
  *error = slot.error;
  return slot.table;
}

const RecordingModule* LoadRecordingModule(RecordingFormat format, std::string* error) {
  static std::array<Slot<RecordingModule>, 2> slots;
  const bool video = IsVideo(format);
  Slot<RecordingModule>& slot = slots[video ? 1 : 0];
  if (!slot.tried) {
    slot.tried = true;
    if (video && !STARBURST_VIDEO) {
      slot.error = "this program was built without video recordings (FFmpeg's libraries)";
    } else {
      slot.table = LoadRecording(video ? "video" : "recording", &slot.error);
    }
  }
  *error = slot.error;
  return slot.table;
}

}  // namespace starburst
