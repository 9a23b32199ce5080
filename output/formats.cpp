/*
 * Opens the writer that fits the target's format and, only if that succeeds, moves it into a
 * recorder, which the caller then owns.
 */
#include "output/formats.h"

#include "output/gif_recorder.h"
#include "output/webp_writer.h"

namespace starburst {

std::unique_ptr<Recorder> OpenFormatRecorder(const RecordingPlan& plan,
                                             const RecordingTarget& target, std::string* error) {
  if (target.format == RecordingFormat::kGif) {
    auto writer = std::make_unique<GifWriter>();
    // A failed open destroys the writer on return.
    if (!writer->Open(target.file, plan.scale, error)) return nullptr;
    return std::make_unique<GifRecorder>(std::move(writer), plan.gifFps);
  }
  // Every format but kGif ends up here, so a new one needs its own branch above.
  auto writer = std::make_unique<WebpWriter>();
  if (!writer->Open(target.file, plan.scale, error)) return nullptr;
  return std::make_unique<ExactRecorder>(std::move(writer), "recording");
}

}  // namespace starburst
