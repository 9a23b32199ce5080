#include "app/options.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "output/gif_timeline.h"

#ifndef STARBURST_VERSION
#define STARBURST_VERSION "0"
#endif

namespace starburst {
namespace {

constexpr int kMostCycles = 1000000;
// A screensaver draws again after this many cycles: about 51 s of playback,
// as long as the drawing, so the finished figure stands as long as it grew.
constexpr int kScreensaverCycles = 214;

// Digits only, from `lowest` to `highest`.
std::optional<int> WholeNumber(const std::string& text, int lowest, int highest) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < lowest || n > highest) return std::nullopt;
  return n;
}

std::optional<int> Within(const std::optional<std::string>& text, int lowest, int highest) {
  return text ? WholeNumber(*text, lowest, highest) : std::nullopt;
}

// What a numeric option says when its value is missing or out of range.
std::string NeedsWholeNumber(const std::string& option, int highest) {
  return "option '" + option + "' needs a whole number from 1 to " + std::to_string(highest);
}

// The front ends of the registry, each chosen by its name as an option.
struct FrontEndOption {
  FrontEndChoice choice;
  std::string_view option;
  const char* label;  // for a message: "needs the window"
};
constexpr FrontEndOption kFrontEndOptions[] = {
#define STARBURST_FRONT_END(Name, name, BUILT) {FrontEndChoice::k##Name, "--" #name, "the " #name},
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END
};

// The switches that belong to one front end.
struct FrontEndFlag {
  FrontEndChoice front;
  std::string_view option;
  bool Options::*field;
};
constexpr FrontEndFlag kFrontEndFlags[] = {
#define STARBURST_FRONT_END_FLAG(Name, option, field, c_field) \
  {FrontEndChoice::k##Name, option, &Options::field},
#include "frontends/front_end_flags.def"
#undef STARBURST_FRONT_END_FLAG
};

template <typename Row, std::size_t N>
const Row* Named(const Row (&rows)[N], const std::string& option) {
  for (const Row& row : rows) {
    if (row.option == option) return &row;
  }
  return nullptr;
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  Options o;
  std::set<std::string> given;  // each option given, as its long name
  std::set<FrontEndChoice> frontEnds;
  std::string frontEnd;  // the option that chose the front end
  auto choose = [&](FrontEndChoice choice, const std::string& option) {
    o.frontEnd = choice;
    frontEnds.insert(choice);
    frontEnd = option;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A value may follow as the next argument or after '='. A next argument
    // that begins with '-' is the next option, so the value is missing; such
    // a value can still be given after '='. A lone '-' is a value where it
    // may name a standard stream (which the recording refuses, with why).
    auto value = [&](const std::string& name,
                     bool dash = false) -> std::optional<std::string> {
      if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) {
        return a.substr(name.size() + 1);
      }
      if (a == name && i + 1 < args.size() &&
          (args[i + 1].rfind('-', 0) != 0 || (dash && args[i + 1] == "-"))) {
        return args[++i];
      }
      return std::nullopt;
    };
    if (const FrontEndOption* named = Named(kFrontEndOptions, a)) {
      choose(named->choice, a);
    } else if (const FrontEndFlag* flag = Named(kFrontEndFlags, a)) {
      o.*flag->field = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--headless") {
      choose(FrontEndChoice::kHeadless, a);
    } else if (a == "--pages" || a.rfind("--pages=", 0) == 0) {
      std::optional<std::string> dir = value("--pages");
      if (!dir || dir->empty()) return {std::nullopt, "option '--pages' needs a directory"};
      o.pagesDir = *dir;
    } else if (a == "--record" || a.rfind("--record=", 0) == 0) {
      std::optional<std::string> file = value("--record");
      if (!file || file->empty()) return {std::nullopt, "option '--record' needs a file"};
      std::optional<RecordingFormat> format = RecordingFormatOf(*file);
      if (!format) {
        return {std::nullopt,
                "option '--record' needs a file name ending in " + RecordingEndings()};
      }
      o.recordings.push_back({*file, *format});
    } else if (a == "--gif" || a.rfind("--gif=", 0) == 0) {
      // A GIF whatever the name, as before --record.
      std::optional<std::string> file = value("--gif", true);
      if (!file || file->empty()) return {std::nullopt, "option '--gif' needs a file"};
      o.recordings.push_back({*file, RecordingFormat::kGif});
    } else if (a == "--frames" || a.rfind("--frames=", 0) == 0) {
      std::optional<std::string> dir = value("--frames");
      if (!dir || dir->empty()) return {std::nullopt, "option '--frames' needs a directory"};
      o.framesDir = *dir;
    } else if (a == "--first-dot") {
      o.fromFirstDot = true;
    } else if (a == "--fps" || a.rfind("--fps=", 0) == 0 || a == "--gif-fps" ||
               a.rfind("--gif-fps=", 0) == 0) {
      // --gif-fps, from when only the GIF was sampled, is the same.
      const std::string name = a.rfind("--fps", 0) == 0 ? "--fps" : "--gif-fps";
      std::optional<int> fps = Within(value(name), 1, kHighestGifFps);
      if (!fps) return {std::nullopt, NeedsWholeNumber(name, kHighestGifFps)};
      o.fps = *fps;
    } else if (a == "--scale" || a.rfind("--scale=", 0) == 0) {
      std::optional<int> n = Within(value("--scale"), 1, kLargestFileScale);
      if (!n) return {std::nullopt, NeedsWholeNumber("--scale", kLargestFileScale)};
      o.scale = PixelScale{*n};
    } else if (a == "--aspect") {
      o.scale = kAspectScale;
    } else if (a == "--keys" || a.rfind("--keys=", 0) == 0) {
      // "-" alone names standard input.
      std::optional<std::string> file = value("--keys", true);
      if (!file || file->empty()) return {std::nullopt, "option '--keys' needs a file"};
      o.keysFile = *file;
    } else if (a == "--every-key") {
      o.everyKey = true;
    } else if (a == "--calm") {
      o.calm = true;
    } else if (a == "--cycles" || a.rfind("--cycles=", 0) == 0) {
      std::optional<int> cycles = Within(value("--cycles"), 1, kMostCycles);
      if (!cycles) return {std::nullopt, NeedsWholeNumber("--cycles", kMostCycles)};
      o.cycles = *cycles;
    } else if (a == "--again") {
      o.again = true;
    } else if (a == "--quiet-screen") {
      o.quietScreen = true;
    } else if (a == "--wallpaper") {
      choose(FrontEndChoice::kWallpaper, a);
    } else if (a == "--output" || a.rfind("--output=", 0) == 0) {
      std::optional<std::string> name = value("--output");
      if (!name || name->empty()) return {std::nullopt, "option '--output' needs an output's name"};
      o.outputs.push_back(*name);
    } else if (a == "--root" || a == "-root") {
      choose(FrontEndChoice::kForeignWindow, "--root");
    } else if (a == "--window-id" || a == "-window-id" || a.rfind("--window-id=", 0) == 0 ||
               a.rfind("-window-id=", 0) == 0) {
      std::optional<std::string> id = value(a.rfind("--", 0) == 0 ? "--window-id" : "-window-id");
      std::optional<unsigned long> window = id ? ParseWindowId(*id) : std::nullopt;
      if (!window) return {std::nullopt, "option '--window-id' needs a window id (0x... or decimal)"};
      choose(FrontEndChoice::kForeignWindow, "--window-id");
      o.windowId = window;
    } else {
      return {std::nullopt, "unknown option '" + a + "'"};
    }
    // Every option but a recording's and the help's is given once: a
    // second value would silently win over the first.
    std::string option = a.substr(0, a.find('='));
    if (option == "-root" || option == "-window-id") option = "-" + option;
    const bool repeatable = option == "--record" || option == "--gif" || option == "--output" ||
                            option == "--help" ||
                            option == "-h" || option == "--version";
    if (!repeatable && !given.insert(option).second) {
      return {std::nullopt, "option '" + option + "' is given twice"};
    }
  }
  auto both = [&](const char* one, const char* other) {
    return given.count(one) != 0 && given.count(other) != 0;
  };
  if (frontEnds.size() > 1) return {std::nullopt, "choose one front end"};
  if (both("--scale", "--aspect")) return {std::nullopt, "choose one of '--scale' and '--aspect'"};
  if (both("--braille", "--blocks")) {
    return {std::nullopt, "choose one of '--braille' and '--blocks'"};
  }
  // What only one front end does, with another one chosen.
  for (const FrontEndFlag& flag : kFrontEndFlags) {
    const std::string option(flag.option);
    if (given.count(option) == 0 || o.frontEnd == FrontEndChoice::kAuto ||
        o.frontEnd == flag.front) {
      continue;
    }
    const char* label = "";
    for (const FrontEndOption& front : kFrontEndOptions) {
      if (front.choice == flag.front) label = front.label;
    }
    return {std::nullopt, "option '" + option + "' needs " + label + ", not '" + frontEnd + "'"};
  }
  if (!o.outputs.empty() && o.frontEnd != FrontEndChoice::kWallpaper) {
    return {std::nullopt, "option '--output' needs '--wallpaper'"};
  }
  const bool video = std::any_of(o.recordings.begin(), o.recordings.end(),
                                 [](const RecordingTarget& r) { return IsVideo(r.format); });
  if (video && o.scale.Enlarged() && o.scale.fourThirds < kSmallestVideoScale) {
    return {std::nullopt, "a video needs '--scale' 3 or more, or none, so that single dots keep "
                          "their colours"};
  }
  if (o.fps != 0 && o.recordings.empty() && !o.framesDir) {
    return {std::nullopt, "option '--fps' needs a recording or '--frames'"};
  }
  if (o.fromFirstDot && o.recordings.empty() && !o.framesDir) {
    return {std::nullopt, "option '--first-dot' needs a recording or '--frames'"};
  }
  return {o, ""};
}

std::optional<unsigned long> ParseWindowId(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  unsigned long id = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    if (d < 0) return std::nullopt;
    id = id * (hex ? 16 : 10) + static_cast<unsigned long>(d);
  }
  // X resource ids fit in 29 bits; 0 is no window.
  if (id == 0 || id > 0x1FFFFFFFul) return std::nullopt;
  return id;
}

std::string TakeScreensaverWindow(Options& options, const char* xscreensaverWindow,
                                  const char* saverCycles) {
  const bool named = xscreensaverWindow != nullptr && *xscreensaverWindow != '\0';
  if (named && options.frontEnd == FrontEndChoice::kAuto) {
    options.frontEnd = FrontEndChoice::kForeignWindow;
  }
  // A wallpaper plays, and draws again, as a screensaver does.
  const bool wallpaper = options.frontEnd == FrontEndChoice::kWallpaper;
  if (options.frontEnd != FrontEndChoice::kForeignWindow && !wallpaper) return {};
  options.again = true;
  if (options.cycles == 0 && saverCycles != nullptr && *saverCycles != '\0') {
    std::optional<int> cycles = WholeNumber(saverCycles, 1, kMostCycles);
    if (!cycles) {
      return std::string(kSaverCyclesVariable) + " needs a whole number from 1 to " +
             std::to_string(kMostCycles) + ", not '" + saverCycles + "'";
    }
    options.cycles = *cycles;
  }
  if (options.cycles == 0) options.cycles = kScreensaverCycles;
  if (wallpaper) return {};
  if (!named || options.windowId) return {};
  options.windowId = ParseWindowId(xscreensaverWindow);
  if (options.windowId) return {};
  return std::string("XSCREENSAVER_WINDOW is not a window id: '") + xscreensaverWindow + "'";
}

// The text comes from app/usage.txt, which the manual page is made from too.
std::string UsageText() {
  return
#include "usage_text.inc"
      ;
}

std::string VersionText() { return std::string("starburst ") + STARBURST_VERSION + "\n"; }

}  // namespace starburst
