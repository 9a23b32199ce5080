// Records what the screen shows. The recording front end stands in front of
// the real front end, passes every call on to it, and hands each frame shown
// on the visible page, with the machine time at which it appeared, to every
// recorder. The outputs are completed when the front end is closed, which
// happens on every ending.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"
#include "output/gif_timeline.h"
#include "output/gif_writer.h"
#include "output/recorder.h"

namespace starburst {

// The GIF: frames on its centisecond grid (see GifTimeline).
class GifRecorder final : public Recorder {
 public:
  // `writer` is already open. `fps` 0 keeps every frame the screen shows;
  // otherwise the screen is sampled that many times a second.
  GifRecorder(std::unique_ptr<GifWriter> writer, int fps);
  void Appear(const Page& page, const Palette& palette, MachineTime at) override;
  bool Finish(MachineTime end, std::string* error) override;

 private:
  struct Shot {
    std::unique_ptr<Page> page;
    Palette palette;
  };
  std::unique_ptr<GifWriter> writer_;
  GifTimeline<Shot> timeline_;
};

class RecordingFrontEnd final : public FrontEnd {
 public:
  RecordingFrontEnd(std::unique_ptr<FrontEnd> shown,
                    std::vector<std::unique_ptr<Recorder>> recorders);
  // For one GIF recorder.
  RecordingFrontEnd(std::unique_ptr<FrontEnd> shown, std::unique_ptr<GifWriter> writer, int fps);
  ~RecordingFrontEnd() override;

  void Attach(const StopNotice& stop) override { shown_->Attach(stop); }
  void ClearText() override { shown_->ClearText(); }
  void Open() override { shown_->Open(); }
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;
  void AwaitReadable(int fd) override { shown_->AwaitReadable(fd); }
  // Closes the real front end, then completes the outputs.
  void Close() override;

  // After Close: one line for each output that is not complete and in place,
  // "cannot write the recording: <why>".
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  std::unique_ptr<FrontEnd> shown_;
  std::vector<std::unique_ptr<Recorder>> recorders_;
  MachineTime latest_ = 0;  // the latest machine time the run reached
  bool closed_ = false;
  std::vector<std::string> failures_;
};

}  // namespace starburst
