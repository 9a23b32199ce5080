// The golden pages: for each case of tests/golden/cases.tsv (an input for
// the program, as redirected input gives it, one byte per poll), the run's
// eight pages must have the listed hashes, and its dot trace the listed
// trace. Each hash has its picture in tests/golden/images/<hash>.png.
//
// STARBURST_UPDATE_GOLDEN=1 rewrites the table, and takes each new picture
// from the pages the real program writes for the same input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/golden_runner/golden_checks.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

using golden::PageRow;

const std::string kGoldenDir = std::string(STARBURST_SOURCE_DIR) + "/tests/golden";

TEST(Golden, PagesAndDotTraceOfEveryCase) {
  std::string error;
  std::vector<PageRow> table = golden::ReadPageTable(kGoldenDir + "/cases.tsv", &error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(table.empty()) << "no cases in " << kGoldenDir << "/cases.tsv";
  const bool update = std::getenv("STARBURST_UPDATE_GOLDEN") != nullptr;

  std::vector<PageRow> actual;
  for (const auto& [name, input] : golden::CasesOf(table)) {
    int status = -1;
    std::vector<PageRow> rows = golden::RunCase(name, input, &status);
    EXPECT_EQ(status, 0) << name;  // the end of the input ends it
    std::optional<TempDir> written;
    for (const PageRow& r : rows) {
      std::string image = kGoldenDir + "/images/" + r.hash + ".png";
      if (update && access(image.c_str(), F_OK) != 0) {
        if (!written) {
          written.emplace();
          ProcessOptions o;
          o.args = {"--headless", "--pages", written->Path()};
          o.input = golden::InputBytes(input);
          ASSERT_EQ(RunStarburst(o).status, 0) << name;
        }
        std::filesystem::copy_file(written->File("page" + std::to_string(r.page) + ".png"),
                                   image);
      }
    }
    actual.insert(actual.end(), rows.begin(), rows.end());
  }

  if (update) {
    golden::WritePageTable(kGoldenDir + "/cases.tsv", actual);
    GTEST_SKIP() << "golden table rewritten";
  }
  std::string diff = golden::ComparePages(table, actual);
  EXPECT_TRUE(diff.empty()) << "pages that differ from tests/golden/cases.tsv:\n" << diff;
}

// The input column as bytes; anything but a character, CR or ESC with an
// optional count is refused rather than read as its first character.
TEST(Golden, InputColumnGivesItsBytes) {
  const std::pair<const char*, std::string> kGood[] = {
      {"CR", "\r"}, {"3*x,CR", "xxx\r"}, {"ESC", "\x1b"}, {"2*ESC,q", "\x1b\x1bq"}, {"", ""}};
  for (const auto& [column, bytes] : kGood) EXPECT_EQ(golden::InputBytes(column), bytes) << column;
  for (const char* bad : {"xy", "CRX", "*x", "-1*x", "x*x", "x,,CR", "1000000*x"}) {
    EXPECT_THROW(golden::InputBytes(bad), std::invalid_argument) << bad;
  }
}

// The comparison matches rows by case and page, whatever their order, and
// reports a missing, an extra and a repeated row.
TEST(Golden, ComparisonMatchesCaseAndPage) {
  std::vector<PageRow> want = {{"a", "x", 0, 1, "h0", "t"}, {"a", "x", 1, 2, "h1", "t"},
                               {"b", "x", 0, 3, "h2", "u"}};
  std::vector<PageRow> shuffled = {want[2], want[0], want[1]};
  EXPECT_EQ(golden::ComparePages(want, shuffled), "");

  std::vector<PageRow> swapped = want;
  std::swap(swapped[0].page, swapped[1].page);
  EXPECT_NE(golden::ComparePages(want, swapped), "");

  std::vector<PageRow> missing = {want[0], want[1]};
  EXPECT_NE(golden::ComparePages(want, missing).find("b page 0: no such page"), std::string::npos);

  std::vector<PageRow> extra = want;
  extra.push_back({"b", "x", 1, 0, "h3", "u"});
  EXPECT_NE(golden::ComparePages(want, extra).find("b page 1: not in the table"),
            std::string::npos);

  std::vector<PageRow> twice = want;
  twice.push_back(want[0]);
  EXPECT_NE(golden::ComparePages(twice, want).find("listed twice"), std::string::npos);

  std::vector<PageRow> traced = want;
  traced[2].trace = "v";
  EXPECT_NE(golden::ComparePages(want, traced).find("b page 0: want"), std::string::npos);
}

}  // namespace
}  // namespace starburst::testing
