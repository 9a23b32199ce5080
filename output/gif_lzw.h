// The LZW-compressed pixels of one GIF image of 16 colours, as they follow
// its image descriptor: the code size, the data sub-blocks, the empty block.
//
// Written here rather than by giflib because an enlarged picture repeats
// every pixel and every row, so its pixels come in long runs of one colour.
// The codes are the greedy ones (each as long as the table allows), as
// giflib sends them, but a run is looked up in one step rather than a pixel
// at a time: the codes of a string followed by one colour repeated are kept
// in a list by the repeat's length. Once the table is full it is kept while
// it still codes the picture well, rather than cleared at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace starburst {

class GifLzw {
 public:
  // When a full table is cleared.
  enum class Clear {
    kAtOnce,    // as soon as it is full, as giflib does
    kDeferred,  // only once its codes cover far fewer pixels than they did
  };

  explicit GifLzw(Clear clear = Clear::kDeferred);
  ~GifLzw();
  GifLzw(const GifLzw&) = delete;
  GifLzw& operator=(const GifLzw&) = delete;

  // Starts an image whose pixels (0 to 15) follow row by row.
  void Start();
  // One image row: each of the `count` pixels repeated `across` times, and
  // the row shown `copies` times one under another.
  void Row(const std::uint8_t* pixels, int count, int across, int copies);
  // Ends the image and appends its compressed pixels to `out`.
  void Finish(std::string& out);

 private:
  // The codes of one string followed by 1, 2, ... pixels of one colour.
  struct Chain {
    std::uint16_t at, length, room;  // in pool_
  };
  // `length` more pixels of `colour`.
  void Run(int colour, int length);
  // Sends the pending code; `next` is the pixel after it.
  void Emit(int next);
  void Define(int code, int colour);
  int NewChain();
  void Put(int code);
  void Reset();

  Clear clear_;
  // For every code: the colour its string ends in, how many pixels of it
  // (tailLength_) end it, the chain that holds the code, and the string's
  // length in pixels.
  std::unique_ptr<std::uint8_t[]> tail_;
  std::unique_ptr<std::uint16_t[]> tailLength_;
  std::unique_ptr<std::uint16_t[]> chainOf_;
  std::unique_ptr<std::uint16_t[]> pixelsOf_;
  // [code][colour]: the code one pixel longer where that pixel's colour is
  // not the one the string ends in (else see the chain), or 0.
  std::unique_ptr<std::uint16_t[]> longer_;
  std::vector<std::uint32_t> longerSet_;  // the entries of longer_ to clear
  std::vector<Chain> chains_;
  std::unique_ptr<std::uint16_t[]> pool_;
  int poolUsed_ = 0;

  std::vector<std::pair<std::uint8_t, int>> runs_;  // the row's, in image pixels
  std::string bytes_;  // the code stream, before its sub-blocks
  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
  int width_ = 0;    // bits per code
  int free_ = 0;     // the next code to be defined
  int code_ = -1;    // the code of the pixels read but not yet sent
  // How well the table codes: the bits and pixels sent since the last
  // clear, what filling the table took, and the pixels of the codes sent in
  // the stretch being measured since it filled.
  long long bitsSent_ = 0, pixelsSent_ = 0;
  long long fillBits_ = 0, fillPixels_ = 0;
  long long windowPixels_ = 0;
  int windowCodes_ = 0;
};

}  // namespace starburst
