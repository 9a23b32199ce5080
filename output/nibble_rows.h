// Image rows of 4-bit pixels, as indexed PNG images hold them: two pixels a
// byte, the left one in the high nibble. The program's PNG files and the
// page's screenshot pack their rows here.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace starburst {

namespace nibble_rows {

// Each pair of page pixels becomes `kAcross` bytes: the first pixel's
// nibbles, the one byte they share when `kAcross` is odd, then the second's.
template <int kAcross>
void PackRepeated(const std::uint8_t* source, int width, std::uint8_t* row) {
  const int pairs = width / (2 * kAcross);
  for (int i = 0; i < pairs; ++i) {
    const std::uint8_t a = source[2 * i] & 0x0F, b = source[2 * i + 1] & 0x0F;
    std::uint8_t* out = row + i * kAcross;
    for (int j = 0; j < kAcross; ++j) {
      const int left = 2 * j < kAcross ? a : b, right = 2 * j + 1 < kAcross ? a : b;
      out[j] = static_cast<std::uint8_t>(left << 4 | right);
    }
  }
  // What is left of a rectangle of odd width.
  for (int x = pairs * 2 * kAcross; x < width; ++x) {
    const std::uint8_t nibble = source[x / kAcross] & 0x0F;
    if (x % 2 == 0) {
      row[x / 2] = static_cast<std::uint8_t>(nibble << 4);
    } else {
      row[x / 2] |= nibble;
    }
  }
}

}  // namespace nibble_rows

// `width` pixels of an image row, two a byte as 4-bit PNG rows hold them,
// from the page pixels at `source`, each repeated `across` times (1 to 6).
inline void PackNibbles(const std::uint8_t* source, int across, int width, std::uint8_t* row) {
  using nibble_rows::PackRepeated;
  switch (across) {
    case 1:
      if constexpr (std::endian::native == std::endian::little) {
        // Eight pixels at a time: each byte takes its pixel high and the next
        // one low, and the even bytes close up.
        int i = 0;
        for (; i + 8 <= width; i += 8) {
          std::uint64_t w;
          std::memcpy(&w, source + i, 8);
          w &= 0x0F0F0F0F0F0F0F0Fu;
          w = (w << 4 | w >> 8) & 0x00FF00FF00FF00FFu;
          w = (w | w >> 8) & 0x0000FFFF0000FFFFu;
          const std::uint32_t packed = static_cast<std::uint32_t>(w | w >> 16);
          std::memcpy(row + i / 2, &packed, 4);
        }
        return PackRepeated<1>(source + i, width - i, row + i / 2);
      }
      return PackRepeated<1>(source, width, row);
    case 2: return PackRepeated<2>(source, width, row);
    case 3: return PackRepeated<3>(source, width, row);
    case 4: return PackRepeated<4>(source, width, row);
    case 5: return PackRepeated<5>(source, width, row);
    default: return PackRepeated<6>(source, width, row);
  }
}

}  // namespace starburst
