// A zlib stream of image rows made of runs of one byte, as the pages are, in
// which many rows may repeat the row before, as in an enlarged picture. Each
// new row is coded by runs of equal bytes, and a repeated row as one copy
// of the row before, so a repeated row costs a few bits and almost no time:
// zlib's own compressor would read every byte of it again. The whole stream is one block with codes made for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace starburst {

class RowDeflate {
 public:
  // Starts a stream of rows of `length` bytes each.
  void Start(std::size_t length);
  // A row that is new.
  void Row(const std::uint8_t* bytes);
  // The row before, once more.
  void Repeat();
  // Appends the whole stream, checksum included, to `out`.
  void Finish(std::string* out);

 private:
  // A token is a literal byte or a copy's length (its symbol, 0 to 285, and
  // the length's extra bits), with which of the two distances the stream
  // uses follows it: none, the byte before, or the row before. Each is coded
  // whole, so that Finish needs no branch per token.
  using Token = std::uint16_t;
  enum Distance : int { kNone = 0, kByteBefore = 1, kRowBefore = 2 };
  void Add(Token token);
  void Copy(std::size_t length, Distance distance);
  void MakeRoom();
  // The runs of a row that is not empty.
  void Runs(const std::uint8_t* bytes);

  std::size_t length_ = 0;
  std::vector<Token> tokens_;
  std::size_t used_ = 0;
  std::vector<std::uint64_t> starts_;  // the current row's run starts, a bit a byte
  std::uint32_t symbolCounts_[287] = {};  // and one for no symbol
  std::uint32_t distanceCounts_[3] = {};
  std::uint32_t adler_ = 1, rowAdler_ = 1;
  bool anyRow_ = false;
  std::string shortRow_;  // the row before, when too short to copy
};

}  // namespace starburst
