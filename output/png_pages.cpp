#include "output/png_pages.h"

#include <fcntl.h>
#include <png.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "output/atomic_file.h"

namespace starburst {
namespace {

void Append(png_structp png, png_bytep bytes, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(bytes),
                                                          length);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp back into this frame, so no object with a
// destructor is created after the setjmp.
bool Encode(const Page& page, const Palette& palette, PixelScale scale, png_byte* row,
            std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const int width = scale.Width();
  const int height = scale.Height();
  png_color colours[16];
  for (int i = 0; i < 16; ++i) {
    colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, Append, NoFlush);
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 16);
  // The pages are runs of one colour with sparse dots: run-length matching
  // alone makes files a fifth smaller than zlib's level 3 in a third of its
  // time. An enlarged page repeats each row, which the Up filter turns into
  // zeros for the runs.
  png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, scale.Enlarged() ? PNG_FILTER_UP : PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < kScreenRows; ++y) {
    PackNibbles(page.Data() + y * kScreenColumns, scale.Across(), width, row);
    for (int repeat = scale.RowsOf(y); repeat > 0; --repeat) png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

namespace {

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

}  // namespace

void PackNibbles(const std::uint8_t* source, int across, int width, std::uint8_t* row) {
  switch (across) {
    case 1: return PackRepeated<1>(source, width, row);
    case 2: return PackRepeated<2>(source, width, row);
    case 3: return PackRepeated<3>(source, width, row);
    case 4: return PackRepeated<4>(source, width, row);
    case 5: return PackRepeated<5>(source, width, row);
    default: return PackRepeated<6>(source, width, row);
  }
}

bool EncodePagePng(const Page& page, const Palette& palette, PixelScale scale,
                   std::string& png) {
  png.clear();
  std::string row(static_cast<std::size_t>(scale.Width() + 1) / 2, '\0');
  return Encode(page, palette, scale, reinterpret_cast<png_byte*>(row.data()), &png);
}

std::string PagePath(const std::string& dir, int page) {
  return dir + "/page" + std::to_string(page) + ".png";
}

bool CheckPagesDirectory(const std::string& dir, std::string* error) {
  if (!EnsureWritableDirectory(dir, error)) return false;
  for (int i = 0; i < kPageCount; ++i) {
    if (!CheckOutputFile(PagePath(dir, i), error)) return false;
  }
  return true;
}

namespace {

// Holds the advisory lock on a folder of pages: another run that ends at the
// same moment renames its set before or after this one, never among it.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir) {
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // A file system that keeps no such locks leaves nothing to keep apart.
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // which releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

bool WriteAllPages(const std::string& dir, const Surface& surface, PixelScale scale,
                   std::string* error) {
  if (!EnsureWritableDirectory(dir, error)) return false;
  // One page at a time, each durable and closed before the next, so that the
  // set needs one descriptor however few the process may have.
  std::array<AtomicFile, kPageCount> files;
  std::array<std::string, kPageCount> pngs;
  for (int i = 0; i < kPageCount; ++i) {
    const std::string path = PagePath(dir, i);
    // A page that repeats an earlier one (page 0, the screen, usually does)
    // takes its image.
    std::string& png = pngs[i];
    for (int j = 0; j < i && png.empty(); ++j) {
      if (std::memcmp(surface.PageAt(i).Data(), surface.PageAt(j).Data(), kPixelsPerPage) == 0) {
        png = pngs[j];
      }
    }
    if (png.empty() &&
        !EncodePagePng(surface.PageAt(i), surface.CurrentPalette(), scale, png)) {
      *error = path + ": cannot encode the image";
      return false;
    }
    if (!files[i].Open(path, error)) return false;
    if (!files[i].Write(png)) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    if (!files[i].Seal(error)) return false;
  }
  FolderLock lock(dir);
  for (const AtomicFile& file : files) {
    if (!file.Placeable(error)) return false;
  }
  // The one short step that replaces the set.
  for (AtomicFile& file : files) {
    if (!file.Place(error)) return false;
  }
  bool ok = true;
  std::string folder;
  for (const AtomicFile& file : files) {
    const std::string here = FolderOf(file.Target());
    if (here == folder) continue;
    folder = here;
    ok = SyncFolderOf(file.Target(), error) && ok;
  }
  return ok;
}

}  // namespace starburst
