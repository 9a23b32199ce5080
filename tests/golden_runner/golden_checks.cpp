/*
 * Plays recorded key scripts on a test rig and checks the pages they draw, and checks arithmetic
 * and functions bit for bit, against tab-separated tables of expected results. For pages, CasesOf
 * reduces a table to one input per case, RunCase turns that input into fresh rows, and
 * ComparePages sets those against the table's. For numbers, CheckOperations and CheckFunctions
 * parse a row's operands, compute the result anew and compare it as text. The three checks return
 * their differences as text, so an empty string means agreement.
 */
#include "tests/golden_runner/golden_checks.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/rig.h"

namespace starburst::golden {
namespace {

// The data lines of a table, split at tabs; comments and blank lines go.
std::vector<std::vector<std::string>> ReadFields(const std::string& path, bool* opened) {
  // A tab at the very end of a line adds no empty field, so "a", tab, "b", tab gives two fields.
  // An unopened file gives no lines, and only `opened` tells it from an empty one.
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path);
  *opened = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream f(line);
    std::string field;
    while (std::getline(f, field, '\t')) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

}  // namespace

// Sixteen digits with leading zeros kept, plus the terminator, fill the 17 bytes: 0x1f gives
// 000000000000001f. Hashes are compared as text, so the padding matters.
std::string HashText(std::uint64_t hash) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(hash));
  return b;
}

// `error` is written only on failure, so the caller passes in an empty string. One row of the
// wrong width discards the rows already read.
std::vector<PageRow> ReadPageTable(const std::string& path, std::string* error) {
  std::vector<PageRow> rows;
  bool opened = false;
  for (const auto& f : ReadFields(path, &opened)) {
    // A row without its trace still names its page; the trace then differs.
    if (f.size() != 5 && f.size() != 6) {
      *error = path + ": a row with neither five nor six columns";
      return {};
    }
    PageRow r{f[0],
              f[1],
              std::atoi(f[2].c_str()),
              std::atoi(f[3].c_str()),
              f[4],
              f.size() == 6 ? f[5] : "-"};
    rows.push_back(r);
  }
  if (!opened) *error = "cannot read " + path;
  return rows;
}

// The heading starts with '#', so ReadFields skips it when the table is read back. The columns
// must stay in the order ReadPageTable takes them.
void WritePageTable(const std::string& path, const std::vector<PageRow>& rows) {
  std::ofstream out(path);
  out << "# case\tinput\tpage\tlit\thash (picture: images/<hash>.png)\t"
         "trace (every PlotDot's x and y)\n";
  for (const PageRow& r : rows) {
    out << r.caseName << '\t' << r.input << '\t' << r.page << '\t' << r.lit << '\t' << r.hash
        << '\t' << r.trace << '\n';
  }
}

// Turns "3*CR,a" into three carriage returns and an "a". An empty column gives no bytes, but an
// empty item, as in "a,,b", throws. A comma separates items and so cannot be a key; a star needs a
// count, as in "1**".
std::string InputBytes(const std::string& column) {
  std::string out;
  std::stringstream items(column);
  std::string item;
  while (std::getline(items, item, ',')) {
    const std::string whole = item;
    std::size_t count = 1;
    if (auto star = item.find('*'); star != std::string::npos) {
      const std::string digits = item.substr(0, star);
      // At most six digits keeps the count at 999999 or below, so stoul cannot overflow. A count
      // of 0 passes and adds nothing.
      if (digits.empty() || digits.size() > 6 ||
          digits.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument("not a count of keys: " + whole);
      }
      count = std::stoul(digits);
      item = item.substr(star + 1);
    }
    char c;
    if (item == "CR") {
      c = '\r';
    } else if (item == "ESC") {
      c = '\x1b';
    } else if (item.size() == 1) {
      c = item[0];
    } else {
      throw std::invalid_argument("not a key: " + whole);
    }
    out.append(count, c);
  }
  return out;
}

std::vector<PageRow> RunCase(const std::string& name, const std::string& input, int* status) {
  // The rig's configuration points at the trace, which is declared first so that it is destroyed
  // after the rig.
  DotTrace trace;
  MachineConfig config;
  config.dotTrace = &trace;
  testing::Rig rig(InputBytes(input), config);
  *status = rig.Run();
  std::vector<PageRow> rows;
  for (int p = 0; p < kPageCount; ++p) {
    const Page& page = rig.surface.PageAt(p);
    // The trace covers the whole run, so every page's row carries the same trace hash.
    rows.push_back(
        {name, input, p, testing::LitPixels(page), HashText(testing::PageHash(page)), HashText(trace.hash)});
  }
  return rows;
}

std::vector<std::pair<std::string, std::string>> CasesOf(const std::vector<PageRow>& table) {
  std::vector<std::pair<std::string, std::string>> cases;
  std::set<std::string> seen;
  for (const PageRow& r : table) {
    // The insert succeeds only for a name's first row, which keeps the table's order and takes the
    // input from that row.
    if (seen.insert(r.caseName).second) cases.emplace_back(r.caseName, r.input);
  }
  return cases;
}

// Pages are matched by case name and page number; inputs are not compared. `want` must hold only
// the cases that were run, since its other rows are reported as missing pages.
std::string ComparePages(const std::vector<PageRow>& want, const std::vector<PageRow>& got) {
  auto describe = [](const PageRow& r) {
    return std::to_string(r.lit) + " lit " + r.hash + " trace " + r.trace;
  };
  std::map<std::pair<std::string, int>, const PageRow*> wanted;
  std::string diff;
  for (const PageRow& r : want) {
    // On a duplicate, emplace keeps the first row, and that one is compared below.
    if (!wanted.emplace(std::make_pair(r.caseName, r.page), &r).second) {
      diff += "  " + r.caseName + " page " + std::to_string(r.page) + ": listed twice\n";
    }
  }
  std::set<std::pair<std::string, int>> seen;
  for (const PageRow& g : got) {
    auto key = std::make_pair(g.caseName, g.page);
    std::string where = "  " + g.caseName + " page " + std::to_string(g.page) + ": ";
    auto it = wanted.find(key);
    if (it == wanted.end()) {
      diff += where + "not in the table, got " + describe(g) + "\n";
    } else if (it->second->lit != g.lit || it->second->hash != g.hash ||
               it->second->trace != g.trace) {
      diff += where + "want " + describe(*it->second) + ", got " + describe(g) + "\n";
    }
    seen.insert(key);
  }
  for (const auto& [key, r] : wanted) {
    if (!seen.count(key)) {
      diff += "  " + key.first + " page " + std::to_string(key.second) + ": no such page\n";
    }
  }
  return diff;
}

// Sign and exponent, a colon, then the significand: 1.0 is 3fff:8000000000000000.
std::string FormatX87(Ext v) {
  X87Bits x = ToX87Bits(v);
  char b[32];
  std::snprintf(b, sizeof b, "%04x:%016llx", x.signExponent,
                static_cast<unsigned long long>(x.significand));
  return b;
}

bool ParseX87(const std::string& text, Ext* v) {
  unsigned se = 0;
  unsigned long long m = 0;
  // 21 is 4 + 1 + 16 characters. The scan alone would accept shorter numbers and ignore text after
  // them. On failure `v` is left alone.
  if (text.size() != 21 || std::sscanf(text.c_str(), "%4x:%16llx", &se, &m) != 2) return false;
  *v = ExtFromX87Bits({static_cast<std::uint16_t>(se), m});
  return true;
}

// The operations sqrt, rint and real use only `a`. An unknown name returns false and leaves
// `result` as it was.
bool ApplyOperation(const std::string& op, Ext a, Ext b, std::string* result) {
  Ext r;
  if (op == "add") {
    r = a + b;
  } else if (op == "sub") {
    r = a - b;
  } else if (op == "mul") {
    r = a * b;
  } else if (op == "div") {
    r = a / b;
  } else if (op == "sqrt") {
    r = Sqrt(a);
  } else if (op == "rint") {
    r = RoundToInteger(a);
  } else if (op == "real") {
    // The narrowed value has its own form, eight hex digits without a colon, so this branch
    // returns before FormatX87.
    char h[9];
    std::snprintf(h, sizeof h, "%08x", BitsOf(static_cast<Real>(a)));
    *result = h;
    return true;
  } else {
    return false;
  }
  *result = FormatX87(r);
  return true;
}

std::string CheckOperations(const std::string& path, int* rows) {
  bool opened = false;
  auto lines = ReadFields(path, &opened);
  *rows = 0;
  // A table without data lines counts as a failure too; otherwise a check that compared nothing
  // would pass.
  if (!opened || lines.empty()) return "  cannot read " + path + "\n";
  std::string diff;
  for (const auto& f : lines) {
    Ext a = 0, b = 0;
    std::string got;
    // The order matters: the width is checked before any column is read, and the operation runs
    // only on operands that parsed. A "-" in the third column leaves `b` at 0.
    if (f.size() != 4 || !ParseX87(f[1], &a) || (f[2] != "-" && !ParseX87(f[2], &b)) ||
        !ApplyOperation(f[0], a, b, &got)) {
      diff += "  a malformed row: " + (f.empty() ? std::string() : f[0]) + "\n";
      continue;
    }
    // Counts only the rows that were compared, not the malformed ones.
    ++*rows;
    if (got != f[3])
      diff += "  " + f[0] + " " + f[1] + " " + f[2] + ": want " + f[3] + ", got " + got + "\n";
  }
  return diff;
}

std::string CheckFunctions(const std::string& path, FunctionPath how, int* rows) {
  bool opened = false;
  auto lines = ReadFields(path, &opened);
  *rows = 0;
  if (!opened || lines.empty()) return "  cannot read " + path + "\n";
  bool precise = how == FunctionPath::kPrecise;
  std::string diff;
  for (const auto& f : lines) {
    // `want` is parsed only to reject a malformed column; the comparison uses the text.
    Ext a = 0, want = 0;
    if (f.size() != 3 || !ParseX87(f[1], &a) || !ParseX87(f[2], &want)) {
      diff += "  a malformed row\n";
      continue;
    }
    Ext got;
    if (f[0] == "sin") {
      got = precise ? numeric_detail::PreciseSin(a) : Sin(a);
    } else if (f[0] == "cos") {
      got = precise ? numeric_detail::PreciseCos(a) : Cos(a);
    } else if (f[0] == "atan") {
      got = precise ? numeric_detail::PreciseAtan(a) : Atan(a);
    } else {
      diff += "  an unknown function: " + f[0] + "\n";
      continue;
    }
    ++*rows;
    // Comparing text tells 0 from -0 and lets equal NaN patterns match, which == on the numbers
    // would not. The table must therefore use lower-case, zero-padded digits.
    if (FormatX87(got) != f[2]) {
      diff += "  " + f[0] + " " + f[1] + ": want " + f[2] + ", got " + FormatX87(got) + "\n";
    }
  }
  return diff;
}

}  // namespace starburst::golden
