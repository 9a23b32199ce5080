#include "output/png_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "output/atomic_file.h"
#include "output/nibble_rows.h"
#include "output/png_chunks.h"
#include "output/row_deflate.h"
#include "posix/crash.h"

namespace starburst {

void EncodePagePng(const Page& page, const Palette& palette, PixelScale scale,
                   std::string& png) {
  const int width = scale.Width();
  png.assign(kPngSignature, 8);
  AppendChunk(png, "IHDR", IndexedHeader(width, scale.Height()));
  png += PaletteChunk(palette);
  std::uint8_t row[kLargestFileScale * kScreenColumns / 2 + 1] = {};
  RowDeflate rows;
  std::string zipped;
  ZipRows(page, PixelRect{0, 0, kScreenColumns, kScreenRows}, scale, row, rows, &zipped);
  AppendChunk(png, "IDAT", zipped);
  AppendChunk(png, "IEND", std::string());
}

std::string PagePath(const std::string& dir, int page) {
  return dir + "/page" + std::to_string(page) + ".png";
}

bool CheckPagesDirectory(const std::string& dir, std::vector<std::string>* madeLater,
                         std::string* error) {
  if (!CheckFolderToMake(dir, madeLater, error)) return false;
  for (int i = 0; i < kPageCount; ++i) {
    if (!CheckOutputFile(PagePath(dir, i), error, *madeLater)) return false;
  }
  return true;
}

bool WriteAllPages(const std::string& dir, const Surface& surface, PixelScale scale,
                   std::string* error) {
  // Made again if it went away during the run.
  if (!MakeFolder(dir, error)) return false;
  // One page at a time, each closed before the next, so that the set needs
  // one descriptor however few the process may have. Each is sealed, its
  // writes started, and only then are all eight synced: the disk takes them
  // in one go rather than one commit each.
  std::array<AtomicFile, kPageCount> files;
  std::array<std::string, kPageCount> pngs;
  for (int i = 0; i < kPageCount; ++i) {
    const std::string path = PagePath(dir, i);
    // A page that repeats an earlier one (page 0, the screen, usually does)
    // takes its image.
    std::string& png = pngs[i];
    for (int j = 0; j < i && png.empty(); ++j) {
      if (surface.PageAt(i) == surface.PageAt(j)) png = pngs[j];
    }
    if (png.empty()) EncodePagePng(surface.PageAt(i), surface.CurrentPalette(), scale, png);
    if (!files[i].Open(path, error)) return false;
    if (!files[i].Write(png)) {
      *error = Reason(path, errno);
      return false;
    }
    if (!files[i].Seal(error)) return false;
  }
  for (AtomicFile& file : files) {
    if (!file.Sync(error)) return false;
  }
  // The lock's descriptor is the one more the set needs: it also syncs the
  // folder, so once the set is in place nothing can fail for want of one.
  FolderLock lock;
  if (!lock.Take(dir, FolderLock::Wait::kWait, error)) return false;
  for (const AtomicFile& file : files) {
    if (!file.Placeable(error)) return false;
  }
  // The one short step that replaces the set. A fault signal sent from
  // outside meanwhile finishes it (posix/crash.h) rather than leave it mixed.
  RenamesToFinish renames;
  for (const AtomicFile& file : files) renames.Add(file.Temporary(), file.Target());
  for (AtomicFile& file : files) {
    if (!file.Place(error)) return false;
    renames.Done();
  }
  bool ok = lock.Sync(error);
  // A page that is a link may lead to another folder, which needs its own.
  std::string folder;
  for (const AtomicFile& file : files) {
    const std::string here = FolderOf(file.Target());
    if (here == folder || lock.Holds(here)) continue;
    folder = here;
    ok = SyncFolderOf(file.Target(), error) && ok;
  }
  return ok;
}

}  // namespace starburst
