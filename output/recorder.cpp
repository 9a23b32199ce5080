#include "output/recorder.h"

#include <algorithm>
#include <new>
#include <utility>

namespace starburst {

void ExactRecorder::Appear(const Page& page, const Palette& palette, MachineTime at) {
  // A picture that repeats the one on the screen makes its frame longer.
  if (pending_ && *pending_ == page && SamePalette(palette_, palette)) return;
  if (pending_) {
    // A picture replaced at the instant it appeared was never seen.
    if (at > pendingAt_) writer_->AddFrame(*pending_, palette_, pendingAt_, at);
  } else {
    pending_ = std::make_unique<Page>();
  }
  *pending_ = page;
  palette_ = palette;
  pendingAt_ = at;
}

bool ExactRecorder::Finish(MachineTime end, std::string* error) {
  if (pending_) {
    writer_->AddFrame(*pending_, palette_, pendingAt_, std::max(end, pendingAt_));
    pending_.reset();
  }
  return writer_->Finish(error);
}

void SampledRecorder::Sample(MachineTime from, MachineTime to) {
  // Instants in ticks times the rate, so that each is a whole number.
  const std::int64_t step = kTicksPerSecond;
  const std::int64_t g = (from * fps_ + step - 1) / step * step;
  if (g >= to * fps_) return;
  if (given_ && *given_ == *held_ && SamePalette(givenPalette_, heldPalette_)) return;
  if (!given_) given_ = std::make_unique<Page>();
  *given_ = *held_;
  givenPalette_ = heldPalette_;
  inner_->Appear(*given_, givenPalette_, (g + fps_ / 2) / fps_);
}

void SampledRecorder::Appear(const Page& page, const Palette& palette, MachineTime at) {
  if (held_) {
    Sample(heldAt_, at);
  } else {
    held_ = std::make_unique<Page>();
  }
  *held_ = page;
  heldPalette_ = palette;
  heldAt_ = at;
}

bool SampledRecorder::Finish(MachineTime end, std::string* error) {
  if (held_) {
    Sample(heldAt_, std::max(end, heldAt_));
    // A recording never comes out empty.
    if (!given_) inner_->Appear(*held_, heldPalette_, heldAt_);
  }
  return inner_->Finish(end, error);
}

void FromFirstDotRecorder::Appear(const Page& page, const Palette& palette, MachineTime at) {
  if (!start_) {
    const std::uint8_t* pixels = page.Data();
    if (std::all_of(pixels, pixels + kPixelsPerPage, [](std::uint8_t c) { return c == 0; })) {
      blackPalette_ = palette;
      return;
    }
    start_ = at;
  }
  inner_->Appear(page, palette, at - *start_);
}

bool FromFirstDotRecorder::Finish(MachineTime end, std::string* error) {
  if (!start_) {
    // No dot was ever shown: the recording is the black screen, from the end.
    start_ = end;
    if (blackPalette_) inner_->Appear(*std::make_unique<Page>(), *blackPalette_, 0);
  }
  return inner_->Finish(end - *start_, error);
}

RecordingFrontEnd::RecordingFrontEnd(std::unique_ptr<FrontEnd> shown,
                                     std::vector<std::unique_ptr<Recorder>> recorders)
    : shown_(std::move(shown)), recorders_(std::move(recorders)) {}

RecordingFrontEnd::~RecordingFrontEnd() { Close(); }

void RecordingFrontEnd::Show(const ScreenView& screen) {
  shown_->Show(screen);
  if (closed_) return;
  latest_ = std::max(latest_, screen.at);
  const Page& page = screen.Pixels();
  for (auto& recorder : recorders_) recorder->Appear(page, screen.palette, screen.at);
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
  for (auto& recorder : recorders_) {
    std::string error;
    bool finished = false;
    try {
      finished = recorder->Finish(latest_, &error);
    } catch (const std::bad_alloc&) {
      // The others may still be finished.
      error = "out of memory";
    }
    if (!finished) {
      failures_.push_back(std::string("cannot write the ") + recorder->What() + ": " + error);
    }
  }
}

}  // namespace starburst
