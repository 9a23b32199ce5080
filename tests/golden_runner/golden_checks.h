// The golden data, read and checked with nothing but the machine layer, so
// that every target runs the same checks: the GoogleTest suites natively and
// the dependency-free runner where GoogleTest is not built (a cross build
// under qemu).
//
// tests/golden/cases.tsv     case, input, page, lit, hash, trace: the pages and
//                            the dot trace of a run with that input
// tests/golden/extended.tsv  op, a, b, result: extended operations and their
//                            x87 results (tools/extended_table.cpp)
// tests/golden/functions.tsv fn, a, result: correctly rounded sine, cosine
//                            and arctangent (tools/function_table.py)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/hardware/numeric.h"

namespace starburst::golden {

struct PageRow {
  std::string caseName, input;
  int page = 0, lit = 0;
  std::string hash, trace;
};

// A hash as the table writes it: 16 lower-case hex digits.
std::string HashText(std::uint64_t hash);

// The rows of cases.tsv; `error` is set when the file cannot be read or a
// row is malformed.
std::vector<PageRow> ReadPageTable(const std::string& path, std::string* error);
void WritePageTable(const std::string& path, const std::vector<PageRow>& rows);

// "3056*x,CR" is 3,056 bytes 'x' and then a carriage return: items apart at
// commas, each a character, CR or ESC, with an optional count and '*'.
// Throws std::invalid_argument for anything else.
std::string InputBytes(const std::string& column);

// Runs the program on `input` as redirected input gives it, one byte a poll:
// a row for each of the eight pages, each with the run's dot trace.
// `status` is the exit status.
std::vector<PageRow> RunCase(const std::string& name, const std::string& input, int* status);

// The case names of `table` in the order they first appear, with their input.
std::vector<std::pair<std::string, std::string>> CasesOf(const std::vector<PageRow>& table);

// One line per difference between `want` and `got`, matched by case and
// page: a row that differs, is missing, is extra, or appears twice.
std::string ComparePages(const std::vector<PageRow>& want, const std::vector<PageRow>& got);

// x87 bits as "SSSS:MMMMMMMMMMMMMMMM" (sign and exponent, significand).
std::string FormatX87(Ext v);
bool ParseX87(const std::string& text, Ext* v);

// The operation named in the table: add, sub, mul, div, sqrt, rint, or real
// (the rounding to a Real, whose result is its eight hex digits).
bool ApplyOperation(const std::string& op, Ext a, Ext b, std::string* result);

// One line per row of extended.tsv whose result differs; `rows` counts them.
std::string CheckOperations(const std::string& path, int* rows);

enum class FunctionPath { kDefault, kPrecise };
// One line per row of functions.tsv whose result differs, through Sin, Cos
// and Atan or through their precise fallbacks.
std::string CheckFunctions(const std::string& path, FunctionPath how, int* rows);

}  // namespace starburst::golden
