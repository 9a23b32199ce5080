// The command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace starburst {

enum class FrontEndChoice { kAuto, kHeadless, kWindow };

struct Options {
  FrontEndChoice frontEnd = FrontEndChoice::kAuto;
  bool fullScreen = false;  // the window starts full screen
  std::optional<std::string> pagesDir;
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
