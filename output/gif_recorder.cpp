#include "output/gif_recorder.h"

#include <algorithm>
#include <utility>

namespace starburst {

RecordingFrontEnd::RecordingFrontEnd(std::unique_ptr<FrontEnd> shown,
                                     std::unique_ptr<GifWriter> writer, int fps)
    : shown_(std::move(shown)),
      writer_(std::move(writer)),
      timeline_(
          fps,
          [this](Shot&& shot, int delayCs) {
            writer_->AddFrame(*shot.page, shot.palette, delayCs);
          },
          [](const Shot& a, const Shot& b) {
            return SamePalette(a.palette, b.palette) && *a.page == *b.page;
          }) {}

RecordingFrontEnd::~RecordingFrontEnd() { Close(); }

void RecordingFrontEnd::Show(const ScreenView& screen) {
  shown_->Show(screen);
  if (closed_) return;
  latest_ = std::max(latest_, screen.at);
  timeline_.Appear(Shot{std::make_unique<Page>(screen.Pixels()), screen.palette}, screen.at);
}

void RecordingFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  // The time counts as reached even when the real front end ends the run.
  latest_ = std::max(latest_, poll.now);
  shown_->Sync(poll, keys);
}

void RecordingFrontEnd::Close() {
  shown_->Close();
  if (closed_) return;
  closed_ = true;
  timeline_.Finish(latest_);
  writer_->Finish(&failure_);
}

}  // namespace starburst
