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

// The front ends' registry, one row each from front_ends.def: the name, and
// whether the program was built with it.
struct FrontEndRow {
  const char* label;
  bool built;
};
constexpr FrontEndRow kFrontEnds[] = {
#define STARBURST_FRONT_END(Name, name, BUILT) {#name, STARBURST_##BUILT != 0},
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END
};

const FrontEndRow& RowOf(ModuleName name) { return kFrontEnds[static_cast<std::size_t>(name)]; }

// The recording modules' registry, from recording_modules.def.
struct RecordingModuleRow {
  const char* label;
  bool built;
  const char* without;  // what a run that needs it is told when it was not built
};
constexpr RecordingModuleRow kRecordingModules[] = {
#define STARBURST_RECORDING_MODULE(name, BUILT, without) {#name, (BUILT) != 0, without},
#include "output/recording_modules.def"
#undef STARBURST_RECORDING_MODULE
};

// A module's table once it has been asked for, or why there is none.
template <typename Table>
struct Slot {
  bool tried = false;
  const Table* table = nullptr;
  std::string error;
};

// One for each front end of the registry.
std::array<Slot<starburst_front_end_table>, std::size(kFrontEnds)> gSlots;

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
const starburst_front_end_table* Load(ModuleName name, std::string* error) {
  // Every front-end module makes front ends; only the key decoder is optional.
  auto lacking = [](const void* table) -> const char* {
    auto t = static_cast<const starburst_front_end_table*>(table);
    return t->make == nullptr || t->reach == nullptr || t->destroy == nullptr ||
                   t->watch_stop == nullptr || t->new_run == nullptr || t->clear_text == nullptr ||
                   t->open == nullptr || t->show == nullptr || t->sync == nullptr ||
                   t->await_readable == nullptr || t->close == nullptr ||
                   (t->make_keys != nullptr && (t->destroy_keys == nullptr || t->feed == nullptr ||
                                                t->expire == nullptr || t->deadline == nullptr))
               ? "offers no front end (its functions are missing)"
               : nullptr;
  };
  return static_cast<const starburst_front_end_table*>(
      LoadTable(ModuleLabel(name), STARBURST_FRONT_END_MODULE_VERSION, lacking, error));
}

const starburst_recording_table* LoadRecording(const char* label, std::string* error) {
  auto lacking = [](const void* table) -> const char* {
    auto t = static_cast<const starburst_recording_table*>(table);
    return t->open == nullptr || t->appear == nullptr || t->finish == nullptr ||
                   t->destroy == nullptr
               ? "offers no recording (its function is missing)"
               : nullptr;
  };
  return static_cast<const starburst_recording_table*>(
      LoadTable(label, STARBURST_RECORDING_MODULE_VERSION, lacking, error));
}

#else

// A module this program was built with, linked in.
const starburst_front_end_table* Load(ModuleName which, std::string*) {
#define STARBURST_FRONT_END(Name, name, BUILT)                     \
  if constexpr (STARBURST_##BUILT != 0) {                        \
    if (which == ModuleName::k##Name) return starburst_##name##_module(); \
  }
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END
  return nullptr;
}

const starburst_recording_table* LoadRecording(const char* label, std::string*) {
#define STARBURST_RECORDING_MODULE(name, BUILT, without)                       \
  if constexpr ((BUILT) != 0) {                                                \
    if (std::string_view(label) == #name) return starburst_##name##_module(); \
  }
#include "output/recording_modules.def"
#undef STARBURST_RECORDING_MODULE
  return nullptr;
}

#endif

}  // namespace

const char* ModuleLabel(ModuleName name) { return RowOf(name).label; }

bool ModuleBuilt(ModuleName name) { return RowOf(name).built; }

const starburst_front_end_table* LoadModule(ModuleName name, std::string* error) {
  Slot<starburst_front_end_table>& slot = gSlots[static_cast<std::size_t>(name)];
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

const starburst_recording_table* LoadRecordingModule(RecordingFormat format, std::string* error) {
  // One slot for each recording module of the registry.
  static std::array<Slot<starburst_recording_table>, std::size(kRecordingModules)> slots;
  const std::string_view label = RowOf(format).module;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const RecordingModuleRow& row = kRecordingModules[i];
    if (label != row.label) continue;
    Slot<starburst_recording_table>& slot = slots[i];
    if (!slot.tried) {
      slot.tried = true;
      if (row.built) {
        slot.table = LoadRecording(row.label, &slot.error);
      } else {
        slot.error = row.without;
      }
    }
    *error = slot.error;
    return slot.table;
  }
  *error = "no module writes this format";  // cannot happen: a built-in format loads none
  return nullptr;
}

}  // namespace starburst
