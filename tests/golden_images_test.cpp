// The golden pictures against their names: each tests/golden/images/<hash>.png
// holds a page whose colour numbers hash to <hash> (the hash of cases.tsv),
// and every hash of the table has its picture. A picture that was replaced,
// redrawn or lost fails here rather than only when someone looks at it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/golden_runner/golden_checks.h"
#include "tests/png_read.h"
#include "tests/rig.h"

namespace starburst::testing {
namespace {

const std::filesystem::path kGoldenDir =
    std::filesystem::path(STARBURST_SOURCE_DIR) / "tests/golden";

// The hash of the page a picture shows, or why it shows none.
std::string PictureHash(const std::filesystem::path& path) {
  std::optional<IndexedImage> image = ReadIndexedPng(path.string());
  if (!image) return "not an indexed-colour PNG";
  if (image->width != kScreenColumns || image->height != kScreenRows) {
    return "not " + std::to_string(kScreenColumns) + " x " + std::to_string(kScreenRows);
  }
  Page page;
  for (int i = 0; i < kPixelsPerPage; ++i) {
    if (image->indices[i] > 15) return "a colour number above 15";
    page.Data()[i] = image->indices[i];
  }
  return golden::HashText(PageHash(page));
}

TEST(GoldenImages, EachPictureShowsThePageItsNameHashes) {
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kGoldenDir / "images")) {
    if (entry.path().extension() != ".png") continue;
    ++pictures;
    EXPECT_EQ(PictureHash(entry.path()), entry.path().stem().string()) << entry.path();
  }
  EXPECT_GT(pictures, 0);
}

TEST(GoldenImages, EachHashOfTheTableHasItsPicture) {
  std::string error;
  std::vector<golden::PageRow> table =
      golden::ReadPageTable((kGoldenDir / "cases.tsv").string(), &error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(table.empty());
  std::set<std::string> hashes;
  for (const golden::PageRow& row : table) hashes.insert(row.hash);
  for (const std::string& hash : hashes) {
    EXPECT_TRUE(std::filesystem::exists(kGoldenDir / "images" / (hash + ".png")))
        << "no picture for " << hash;
  }
}

}  // namespace
}  // namespace starburst::testing
