// Feeds arbitrary bytes to the key decoder in arbitrary chunks and at
// arbitrary times. The first byte of each chunk gives its length and whether
// the lone-Esc wait passes before it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontends/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  starburst::KeyDecoder decoder;
  std::vector<starburst::Keystroke> strokes;
  starburst::KeyDecoder::Clock::time_point t{};
  while (size > 0) {
    const std::uint8_t control = *data++;
    --size;
    const std::size_t length = std::min<std::size_t>(size, control & 0x3F);
    if (control & 0x40) t += starburst::KeyDecoder::kLoneEscWait;
    t += std::chrono::milliseconds(1);
    decoder.Expire(t, strokes);
    decoder.Feed(data, length, t, strokes);
    data += length;
    size -= length;
    if (control & 0x80) decoder.Flush(strokes);
    if (strokes.size() > 4096) strokes.clear();
  }
  decoder.Expire(t + starburst::KeyDecoder::kLoneEscWait, strokes);
  return 0;
}
