/*
 * Carries a recording across a plain C table and back. On the module's side OpenRequested wraps
 * the Recorder it makes in a handle, and the table's functions call that Recorder and turn
 * exceptions into reason strings. On the program's side OpenThrough packs plan and target into a
 * request and wraps the returned handle in a ModuleRecorder, which forwards Appear and Finish to
 * the table and destroys the handle at its own end.
 */
#include "output/recording_seam.h"

#include <new>
#include <type_traits>

// The table's appear casts plain byte pointers to Page and Palette, so their sizes must match the
// C arrays: 16 colours of 3 bytes make 48.
static_assert(sizeof(starburst::Page) == starburst::kPixelsPerPage &&
              std::is_standard_layout_v<starburst::Page>);
static_assert(sizeof(starburst::Palette) == 48 && std::is_standard_layout_v<starburst::Palette>);

// A recording the module opened. A failure inside Appear, which has no room
// for one, is kept for Finish.
struct starburst_recorder {
  std::unique_ptr<starburst::Recorder> recorder;
  std::string failure;
};

namespace starburst::seam {
namespace {

// The reason of the module's last failed call.
const char* Reason(std::string text) {
  static std::string reason;
  // Static so that the pointer outlives the call; one string serves every handle, so a failure on
  // one replaces another's reason.
  reason = std::move(text);
  return reason.c_str();
}

// What a failure that threw says.
std::string Caught() {
  try {
    // Rethrows the exception being handled, so Caught may only be called inside a catch block;
    // elsewhere this ends the program.
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown failure";
  }
}

}  // namespace

starburst_recording_table RecordingTable(starburst_recorder* (*open)(
    const starburst_recording_request* request, const char** error)) {
  return starburst_recording_table{
      STARBURST_RECORDING_MODULE_VERSION,
      open,
      [](starburst_recorder* r, const uint8_t* page, const uint8_t* palette, int64_t at) {
        if (!r->failure.empty()) return;
        try {
          r->recorder->Appear(*reinterpret_cast<const Page*>(page),
                              *reinterpret_cast<const Palette*>(palette), at);
        } catch (...) {
          r->failure = Caught();
        }
      },
      [](starburst_recorder* r, int64_t end, const char** error) -> int {
        // A reason kept from Appear skips the recorder's own Finish and is reported as this call's
        // failure.
        std::string why = r->failure;
        if (why.empty()) {
          try {
            if (r->recorder->Finish(end, &why)) return 1;
          } catch (...) {
            why = Caught();
          }
        }
        *error = Reason(std::move(why));
        return 0;
      },
      [](starburst_recorder* r) {
        try {
          delete r;
        } catch (...) {
        }
      },
  };
}

starburst_recorder* OpenRequested(const starburst_recording_request& request,
                                  std::unique_ptr<Recorder> (*make)(const RecordingPlan& plan,
                                                                    const RecordingTarget& target,
                                                                    std::string* error),
                                  const char** error) {
  std::string why;
  try {
    RecordingPlan plan;
    plan.gifFps = request.gif_fps;
    plan.scale = PixelScale{request.scale};
    const RecordingTarget target{request.file, static_cast<RecordingFormat>(request.format)};
    std::unique_ptr<Recorder> made = make(plan, target, &why);
    if (made) {
      // Should new throw, `made` still owns the recorder and frees it, and the catch below
      // supplies the reason.
      auto handle = new starburst_recorder;
      handle->recorder = std::move(made);
      return handle;
    }
  } catch (...) {
    why = Caught();
  }
  *error = Reason(std::move(why));
  return nullptr;
}

namespace {

class ModuleRecorder final : public Recorder {
 public:
  ModuleRecorder(const starburst_recording_table& table, starburst_recorder* handle)
      : table_(table), handle_(handle) {}
  // Goes through the table so that the module deletes what the module allocated.
  ~ModuleRecorder() override { table_.destroy(handle_); }
  void Appear(const Page& page, const Palette& palette, MachineTime at) override {
    table_.appear(handle_, page.Data(), &palette[0].r, at);
  }
  bool Finish(MachineTime end, std::string* error) override {
    const char* why = nullptr;
    if (table_.finish(handle_, end, &why) != 0) return true;
    *error = why != nullptr ? why : "";
    return false;
  }

 private:
  // Held by reference, so the table must outlive this recorder.
  const starburst_recording_table& table_;
  starburst_recorder* handle_;
};

}  // namespace

std::unique_ptr<Recorder> OpenThrough(const starburst_recording_table& table,
                                      const RecordingPlan& plan, const RecordingTarget& target,
                                      std::string* error) {
  // The request only borrows the file name's characters; OpenRequested copies them into its own
  // target before the call returns.
  const starburst_recording_request request{target.file.c_str(), static_cast<int>(target.format),
                                            plan.gifFps, plan.scale.fourThirds};
  const char* why = nullptr;
  starburst_recorder* handle = table.open(&request, &why);
  if (handle == nullptr) {
    *error = why != nullptr ? why : "";
    return nullptr;
  }
  return std::make_unique<ModuleRecorder>(table, handle);
}

}  // namespace starburst::seam
