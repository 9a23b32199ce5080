// The golden pages: for each case of tests/golden/cases.tsv (an input for
// the program, as redirected input gives it, one byte per poll), the run's
// eight pages must have the listed hashes. Each hash has its picture in
// tests/golden/images/<hash>.png.
//
// STARBURST_UPDATE_GOLDEN=1 rewrites the table, and takes each new picture
// from the pages the real program writes for the same input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "tests/process.h"
#include "tests/rig.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

const std::string kGoldenDir = std::string(STARBURST_SOURCE_DIR) + "/tests/golden";

struct Row {
  std::string caseName, input;
  int page = 0, lit = 0;
  std::string hash;
};

std::string Hex(std::uint64_t h) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// "3056*x,CR" is 3,056 bytes 'x' and then a carriage return.
std::string Bytes(const std::string& input) {
  std::string out;
  std::stringstream items(input);
  std::string item;
  while (std::getline(items, item, ',')) {
    int count = 1;
    if (auto star = item.find('*'); star != std::string::npos) {
      count = std::stoi(item.substr(0, star));
      item = item.substr(star + 1);
    }
    char c = item == "CR" ? '\r' : item == "ESC" ? '\x1b' : item.at(0);
    out.append(static_cast<std::size_t>(count), c);
  }
  return out;
}

std::vector<Row> ReadTable() {
  std::vector<Row> rows;
  std::ifstream in(kGoldenDir + "/cases.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream f(line);
    Row r;
    f >> r.caseName >> r.input >> r.page >> r.lit >> r.hash;
    rows.push_back(r);
  }
  return rows;
}

TEST(Golden, PagesOfEveryCase) {
  std::vector<Row> table = ReadTable();
  ASSERT_FALSE(table.empty()) << "no cases in " << kGoldenDir << "/cases.tsv";
  const bool update = std::getenv("STARBURST_UPDATE_GOLDEN") != nullptr;
  std::map<std::string, std::string> inputs;  // case -> input, in table order
  std::vector<std::string> order;
  for (const Row& r : table) {
    if (inputs.emplace(r.caseName, r.input).second) order.push_back(r.caseName);
  }

  std::vector<Row> actual;
  std::string diff;
  for (const std::string& name : order) {
    Rig rig(Bytes(inputs[name]));
    EXPECT_EQ(rig.Run(), 0) << name;  // the end of the input ends it
    std::optional<TempDir> written;
    for (int p = 0; p < kPageCount; ++p) {
      const Page& page = rig.surface.PageAt(p);
      Row r{name, inputs[name], p, LitPixels(page), Hex(PageHash(page))};
      actual.push_back(r);
      std::string image = kGoldenDir + "/images/" + r.hash + ".png";
      if (update && access(image.c_str(), F_OK) != 0) {
        if (!written) {
          written.emplace();
          ProcessOptions o;
          o.args = {"--headless", "--pages", written->Path()};
          o.input = Bytes(inputs[name]);
          ASSERT_EQ(RunStarburst(o).status, 0) << name;
        }
        std::filesystem::copy_file(written->File("page" + std::to_string(p) + ".png"), image);
      }
    }
  }

  if (update) {
    std::ofstream out(kGoldenDir + "/cases.tsv");
    out << "# case\tinput\tpage\tlit\thash (picture: images/<hash>.png)\n";
    for (const Row& r : actual) {
      out << r.caseName << '\t' << r.input << '\t' << r.page << '\t' << r.lit << '\t' << r.hash
          << '\n';
    }
    GTEST_SKIP() << "golden table rewritten";
  }

  ASSERT_EQ(actual.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row &want = table[i], &got = actual[i];
    if (want.lit != got.lit || want.hash != got.hash) {
      diff += "  " + want.caseName + " page " + std::to_string(want.page) + ": want " +
              std::to_string(want.lit) + " lit " + want.hash + ", got " +
              std::to_string(got.lit) + " lit " + got.hash + "\n";
    }
  }
  EXPECT_TRUE(diff.empty()) << "pages that differ from tests/golden/cases.tsv:\n" << diff;
}

}  // namespace
}  // namespace starburst::testing
