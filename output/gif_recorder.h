// Records what the screen shows as an animated GIF. It stands in front of the
// real front end, passes every call on to it, and keeps each frame shown on
// the visible page with the machine time at which it appeared. The file is
// completed when the front end is closed, which happens on every ending.
#pragma once

#include <memory>
#include <string>

#include "machine/hardware/frontend.h"
#include "output/gif_timeline.h"
#include "output/gif_writer.h"

namespace starburst {

class RecordingFrontEnd final : public FrontEnd {
 public:
  // `writer` is already open. `fps` 0 keeps every frame the screen shows;
  // otherwise the screen is sampled that many times a second.
  RecordingFrontEnd(std::unique_ptr<FrontEnd> shown, std::unique_ptr<GifWriter> writer, int fps);
  ~RecordingFrontEnd() override;

  void Attach(const StopNotice& stop) override { shown_->Attach(stop); }
  void ClearText() override { shown_->ClearText(); }
  void Open() override { shown_->Open(); }
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;
  void AwaitReadable(int fd) override { shown_->AwaitReadable(fd); }
  // Closes the real front end, then completes the file.
  void Close() override;

  // After Close: empty when the file is in place, else why it is not.
  const std::string& Failure() const { return failure_; }

 private:
  struct Shot {
    std::unique_ptr<Page> page;
    Palette palette;
  };

  std::unique_ptr<FrontEnd> shown_;
  std::unique_ptr<GifWriter> writer_;
  GifTimeline<Shot> timeline_;
  MachineTime latest_ = 0;  // the latest machine time the run reached
  bool closed_ = false;
  std::string failure_;
};

}  // namespace starburst
