// The golden checks without GoogleTest, for targets where it is not built:
// the pages and dot traces of every case, the extended operations and the
// functions. Usage: starburst_golden_runner GOLDEN_DIR. Exit status 0 when
// everything matches, 1 when something differs, 2 on a usage error.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tests/golden_runner/golden_checks.h"

namespace {

using namespace starburst::golden;

int failures = 0;

void Report(const std::string& what, int rows, const std::string& diff) {
  if (diff.empty()) {
    std::printf("ok    %s (%d rows)\n", what.c_str(), rows);
  } else {
    ++failures;
    std::printf("FAIL  %s (%d rows):\n%s", what.c_str(), rows, diff.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GOLDEN_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];

  std::string error;
  std::vector<PageRow> table = ReadPageTable(dir + "/cases.tsv", &error);
  if (!error.empty() || table.empty()) {
    Report("pages", 0, "  " + (error.empty() ? "no cases" : error) + "\n");
  } else {
    std::vector<PageRow> actual;
    std::string diff;
    for (const auto& [name, input] : CasesOf(table)) {
      int status = -1;
      std::vector<PageRow> rows;
      try {
        rows = RunCase(name, input, &status);
      } catch (const std::invalid_argument& bad) {
        diff += "  " + name + ": " + bad.what() + "\n";
        continue;
      }
      if (status != 0) diff += "  " + name + ": exit status " + std::to_string(status) + "\n";
      actual.insert(actual.end(), rows.begin(), rows.end());
    }
    Report("pages and dot traces", static_cast<int>(actual.size()),
           diff + ComparePages(table, actual));
  }

  int rows = 0;
  std::string diff = CheckOperations(dir + "/extended.tsv", &rows);
  Report("extended operations", rows, diff);
  diff = CheckFunctions(dir + "/functions.tsv", FunctionPath::kDefault, &rows);
  Report("functions", rows, diff);
  diff = CheckFunctions(dir + "/functions.tsv", FunctionPath::kPrecise, &rows);
  Report("functions, precise path", rows, diff);
  return failures == 0 ? 0 : 1;
}
