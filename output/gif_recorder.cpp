/*
 * Copies each frame that appears into the timeline, which calls back with settled frames and their
 * delays for the writer, so the timeline has to finish before the writer does.
 */
#include "output/gif_recorder.h"

#include <algorithm>
#include <utility>

namespace starburst {

GifRecorder::GifRecorder(std::unique_ptr<GifWriter> writer, int fps)
    : writer_(std::move(writer)),
      timeline_(
          fps,
          [this](Shot&& shot, int delayCs) {
            // The result is not checked here: the writer keeps its first failure for Finish.
            writer_->AddFrame(*shot.page, shot.palette, delayCs);
          },
          [](const Shot& a, const Shot& b) {
            return SamePalette(a.palette, b.palette) && *a.page == *b.page;
          }) {}

void GifRecorder::Appear(const Page& page, const Palette& palette, MachineTime at) {
  timeline_.Appear(Shot{std::make_unique<Page>(page), palette}, at);
}

bool GifRecorder::Finish(MachineTime end, std::string* error) {
  timeline_.Finish(end);
  return writer_->Finish(error);
}

}  // namespace starburst
