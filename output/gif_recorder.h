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

}  // namespace starburst
