// What a recording keeps of the screen. Each kind of output (a GIF, an
// animated PNG, an animated WebP, a folder of frames) fills this in; the
// recording front end hands every frame the screen shows to each.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"
#include "machine/hardware/pacing.h"

namespace starburst {

inline bool SamePalette(const Palette& a, const Palette& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  }
  return true;
}

class Recorder {
 public:
  virtual ~Recorder() = default;

  // The screen shows `page` from machine time `at` on; times never go back.
  virtual void Appear(const Page& page, const Palette& palette, MachineTime at) = 0;

  // The run ended at machine time `end`: completes the output and puts it in
  // place. False, with the reason, when the output is not complete: it may
  // still be in place with what fit (a full disk), and the reason says so.
  virtual bool Finish(MachineTime end, std::string* error) = 0;

  // What the output is, for messages: "recording" or "frames".
  virtual const char* What() const { return "recording"; }
};

// Takes frames that last a known time: each picture with the machine times
// it showed from and until.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // False once the output can take no more; later frames are dropped.
  virtual bool AddFrame(const Page& page, const Palette& palette, MachineTime start,
                        MachineTime end) = 0;
  virtual bool Finish(std::string* error) = 0;
};

// Hands on every frame with its true time; a picture that repeats the one
// before only makes that frame longer, and one replaced at the instant it
// appeared, which was never seen, is left out.
class ExactRecorder final : public Recorder {
 public:
  ExactRecorder(std::unique_ptr<FrameWriter> writer, const char* what)
      : writer_(std::move(writer)), what_(what) {}
  void Appear(const Page& page, const Palette& palette, MachineTime at) override;
  bool Finish(MachineTime end, std::string* error) override;
  const char* What() const override { return what_; }

 private:
  std::unique_ptr<FrameWriter> writer_;
  const char* what_;
  std::unique_ptr<Page> pending_;  // on the screen now, since pendingAt_
  Palette palette_{};
  MachineTime pendingAt_ = 0;
};

// Samples the screen `fps` times a second, at instants k / fps seconds, and
// hands on to `inner` what showed then, from that instant on; a sample that
// shows the picture before is left out.
class SampledRecorder final : public Recorder {
 public:
  SampledRecorder(std::unique_ptr<Recorder> inner, int fps) : inner_(std::move(inner)), fps_(fps) {}
  void Appear(const Page& page, const Palette& palette, MachineTime at) override;
  bool Finish(MachineTime end, std::string* error) override;
  const char* What() const override { return inner_->What(); }

 private:
  // Hands the held picture on if a sampling instant falls in [from, to).
  void Sample(MachineTime from, MachineTime to);

  std::unique_ptr<Recorder> inner_;
  std::int64_t fps_;
  std::unique_ptr<Page> held_, given_;  // on the screen now; handed on last
  Palette heldPalette_{}, givenPalette_{};
  MachineTime heldAt_ = 0;
};

// Starts the recording at the first frame that shows a dot, leaving out the
// black before it, and counts its times from there.
class FromFirstDotRecorder final : public Recorder {
 public:
  explicit FromFirstDotRecorder(std::unique_ptr<Recorder> inner) : inner_(std::move(inner)) {}
  void Appear(const Page& page, const Palette& palette, MachineTime at) override;
  bool Finish(MachineTime end, std::string* error) override;
  const char* What() const override { return inner_->What(); }

 private:
  std::unique_ptr<Recorder> inner_;
  std::optional<MachineTime> start_;  // when the first dot showed
  // The palette of the last black picture, for a run with no dot.
  std::optional<Palette> blackPalette_;
};

// The real front end, and every frame it shows handed to the recordings.
class RecordingFrontEnd final : public FrontEnd {
 public:
  RecordingFrontEnd(std::unique_ptr<FrontEnd> shown,
                    std::vector<std::unique_ptr<Recorder>> recorders);
  ~RecordingFrontEnd() override;

  void NewRun() override { shown_->NewRun(); }
  void ClearText() override { shown_->ClearText(); }
  void Open() override { shown_->Open(); }
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;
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

// Whole milliseconds from the start, each boundary rounded on its own so
// that the error never adds up.
inline std::int64_t Milliseconds(MachineTime t) {
  constexpr MachineTime kTicksPerMs = kTicksPerSecond / 1000;
  return (t + kTicksPerMs / 2) / kTicksPerMs;
}

}  // namespace starburst
