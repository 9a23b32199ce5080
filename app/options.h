// The command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace starburst {

enum class FrontEndChoice { kAuto, kHeadless, kWindow, kTerminal };

struct Options {
  FrontEndChoice frontEnd = FrontEndChoice::kAuto;
  bool fullScreen = false;  // the window starts full screen
  std::optional<std::string> pagesDir;
  bool braille = false;  // the terminal keeps braille where it could show images
  std::optional<std::string> gifPath;
  int gifFps = 0;       // 0: every frame the screen shows
  bool aspect = false;  // images at 1600 x 1200 instead of 320 x 200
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
