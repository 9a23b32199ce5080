// The row coder of the enlarged animated PNG frames: zlib's own inflate
// gives back exactly the rows, new and repeated, at every row length where
// copies split or cannot be used.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "output/row_deflate.h"

namespace starburst::testing {
namespace {

TEST(RowDeflate, InflatesToTheRowsAtEveryLengthWhereCopiesSplit) {
  // Empty rows and rows below a copy's shortest; around one copy's longest
  // (258) and twice it, where a remainder under 3 must be avoided; the
  // widest frame row.
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 257u, 258u, 259u, 260u, 261u, 516u, 517u, 518u, 961u}) {
    std::mt19937 random(static_cast<unsigned>(length));
    RowDeflate coder;
    coder.Start(length);
    std::string want, row(length, '\0');
    for (int r = 0; r < 40; ++r) {
      // Runs of one byte of every length, and a few repeats after each row.
      for (std::size_t i = 0; i < length;) {
        const std::size_t run = std::min<std::size_t>(length - i, 1 + random() % 300);
        std::fill_n(row.begin() + i, run, static_cast<char>(random() % 4 == 0 ? random() : 0));
        i += run;
      }
      coder.Row(reinterpret_cast<const std::uint8_t*>(row.data()));
      want += row;
      for (unsigned k = random() % 4; k > 0; --k) {
        coder.Repeat();
        want += row;
      }
    }
    std::string stream;
    coder.Finish(&stream);
    std::string got(want.size(), '\0');
    uLongf size = got.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(got.data()), &size,
                         reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
              Z_OK)
        << length;
    EXPECT_EQ(size, want.size()) << length;
    EXPECT_TRUE(got == want) << length;
  }
}

}  // namespace
}  // namespace starburst::testing
