// The LZW-compressed pixels of one GIF image of 16 colours, as they follow
// its image descriptor: the code size, the data sub-blocks, the empty block.
//
// Written here rather than by giflib because an enlarged picture repeats
// every pixel and every row. From its third copy on, a row is sent as the
// same codes as the copy before it, which stand for the same pixels in any
// decoder, at a few operations a code instead of a look-up a pixel; and a
// pixel's run across is looked up in one step once it has been seen after
// the same code. Rows shown at most twice get the codes giflib sends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace starburst {

class GifLzw {
 public:
  GifLzw();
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
  struct Code {
    std::uint16_t code;
    std::uint16_t start;  // where in the row its first pixel is
  };
  // Looks the row up from image column `from` on; `boundary`: the row
  // starts a new code. Keeps the row's codes in copy_ and returns whether
  // they can be sent again (the row started a code and no clear came).
  bool Walk(const std::uint8_t* pixels, int count, int across, int from, bool boundary);
  // Ends the walk's code `code` before `pixel`, at row column `at`.
  void EndCode(int code, int pixel, int at);
  // Sends the codes of the row before again; false when the table filled up
  // on the way, and the rest of the row was looked up anew.
  bool Replay(const std::uint8_t* pixels, int count, int across);
  // Sends the pending code; `next` is the first pixel of the code after it.
  // Returns false when the table was full and has been cleared.
  bool Emit(int next);
  void Put(int code);
  void Reset();

  // [code][colour]: the code one pixel longer, or 0.
  std::unique_ptr<std::uint16_t[]> longer_;
  // [code][colour]: the code `across` pixels of that colour longer, or 0.
  std::unique_ptr<std::uint16_t[]> run_;
  int runAcross_ = 0;  // the `across` run_ holds
  std::vector<Code> copy_;  // the codes of the last row, its last one pending
  std::string bytes_;       // the code stream, before its sub-blocks
  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
  int width_ = 0;     // bits per code
  int free_ = 0;      // the next code to be defined
  int pending_ = -1;  // the code of the pixels read but not yet sent
  int start_ = 0;     // in the walk: where the code being read started
  bool clean_ = false;  // in the walk: its codes can be sent again
};

}  // namespace starburst
