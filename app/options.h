// The command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace starburst {

enum class FrontEndChoice { kAuto, kHeadless, kTerminal };

struct Options {
  FrontEndChoice frontEnd = FrontEndChoice::kAuto;
  std::optional<std::string> pagesDir;
  bool braille = false;  // the terminal keeps braille where it could show images
  bool help = false;
  bool version = false;
};

struct ParseResult {
  std::optional<Options> options;  // empty when the command line is bad
  std::string error;
};

ParseResult ParseOptions(const std::vector<std::string>& args);
std::string UsageText();
std::string VersionText();

}  // namespace starburst
