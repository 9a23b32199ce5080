// The video recordings, a module of their own: only a run that records a
// video maps FFmpeg's libraries.
#include "output/recording_seam.h"
#include "output/video_writer.h"

namespace starburst {
namespace {

std::unique_ptr<Recorder> OpenVideoRecorder(const RecordingPlan& plan,
                                            const RecordingTarget& target, std::string* error) {
  auto writer = std::make_unique<VideoWriter>();
  const VideoCodec codec =
      target.format == RecordingFormat::kWebm ? VideoCodec::kVp9 : VideoCodec::kH264;
  if (!writer->Open(target.file, codec, plan.scale.Enlarged() ? plan.scale : kVideoScale, error)) {
    return nullptr;
  }
  return std::make_unique<ExactRecorder>(std::move(writer), "recording");
}

}  // namespace
}  // namespace starburst

extern "C" const starburst_recording_table* starburst_video_module() {
  static const starburst_recording_table kTable = starburst::seam::RecordingTable(
      [](const starburst_recording_request* request, const char** error) {
        return starburst::seam::OpenRequested(*request, starburst::OpenVideoRecorder, error);
      });
  return &kTable;
}
