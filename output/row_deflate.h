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
  struct Token {
    std::uint16_t value;     // a byte, or a copy's length
    std::uint16_t distance;  // 0 for a byte
  };
  void Copy(std::size_t length, std::size_t distance);

  std::size_t length_ = 0;
  std::vector<Token> tokens_;
  std::uint32_t adler_ = 1, rowAdler_ = 1;
  bool anyRow_ = false;
  std::string shortRow_;  // the row before, when too short to copy
};

}  // namespace starburst
