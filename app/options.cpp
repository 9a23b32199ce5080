#include "app/options.h"

#include <stdexcept>

#include "output/gif_timeline.h"

#ifndef STARBURST_VERSION
#define STARBURST_VERSION "0"
#endif

namespace starburst {

ParseResult ParseOptions(const std::vector<std::string>& args) {
  Options o;
  int frontEnds = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A value may follow as the next argument or after '='. A next argument
    // that begins with '-' is the next option, so the value is missing; such
    // a value can still be given after '='.
    auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) {
        return a.substr(name.size() + 1);
      }
      if (a == name && i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) return args[++i];
      return std::nullopt;
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--headless") {
      o.frontEnd = FrontEndChoice::kHeadless;
      ++frontEnds;
    } else if (a == "--window") {
      o.frontEnd = FrontEndChoice::kWindow;
      ++frontEnds;
    } else if (a == "--fullscreen") {
      o.fullScreen = true;
    } else if (a == "--terminal") {
      o.frontEnd = FrontEndChoice::kTerminal;
      ++frontEnds;
    } else if (a == "--braille") {
      o.braille = true;
    } else if (a == "--pages" || a.rfind("--pages=", 0) == 0) {
      std::optional<std::string> dir = value("--pages");
      if (!dir || dir->empty()) return {std::nullopt, "option '--pages' needs a directory"};
      o.pagesDir = *dir;
    } else if (a == "--gif" || a.rfind("--gif=", 0) == 0) {
      std::optional<std::string> file = value("--gif");
      if (!file || file->empty()) return {std::nullopt, "option '--gif' needs a file"};
      o.gifPath = *file;
    } else if (a == "--gif-fps" || a.rfind("--gif-fps=", 0) == 0) {
      std::optional<std::string> n = value("--gif-fps");
      std::size_t used = 0;
      int fps = 0;
      try {
        if (n) fps = std::stoi(*n, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (!n || used == 0 || used != n->size() || fps < 1 || fps > kHighestGifFps) {
        return {std::nullopt, "option '--gif-fps' needs a whole number from 1 to " +
                                  std::to_string(kHighestGifFps)};
      }
      o.gifFps = fps;
    } else if (a == "--aspect") {
      o.aspect = true;
    } else {
      return {std::nullopt, "unknown option '" + a + "'"};
    }
  }
  if (frontEnds > 1) return {std::nullopt, "choose one front end"};
  if (o.gifFps != 0 && !o.gifPath) return {std::nullopt, "option '--gif-fps' needs '--gif'"};
  return {o, ""};
}

std::string UsageText() {
  return "Usage: starburst [OPTION]...\n"
         "Draws four ornamented rays and a starburst rosette over six video pages,\n"
         "then plays the pages in a loop.\n"
         "\n"
         "Front end (by default a window when a display can be reached):\n"
         "  --headless       show nothing and never pause; keys come from standard input\n"
         "  --window         show the screen in a window (F11 or Alt+Enter: full screen)\n"
         "  --fullscreen     start the window full screen\n"
         "  --terminal       full screen in the terminal (the default when no display\n"
         "                   can be reached and standard output is a terminal)\n"
         "  --braille        in the terminal, draw braille dots even where the terminal\n"
         "                   can show sixel or kitty images\n"
         "\n"
         "Output:\n"
         "  --pages DIR      when the program ends, write the eight pages as\n"
         "                   DIR/page0.png to DIR/page7.png (page 0 is the screen)\n"
         "  --gif FILE       record what the screen shows, at its own pace, as an\n"
         "                   animated GIF that loops for ever\n"
         "  --gif-fps N      record only N frames a second (1 to 50), evenly spaced\n"
         "  --aspect         write images at 1600 x 1200, the 4:3 of the original\n"
         "                   screen, instead of the pixel-exact 320 x 200\n"
         "\n"
         "  -h, --help       show this help and exit\n"
         "      --version    show the version and exit\n"
         "\n"
         "Keys: Enter during the drawing starts the playback at once. During the\n"
         "playback Left slows it down, Right speeds it up, Esc quits at once and\n"
         "Enter quits after the frame.\n";
}

std::string VersionText() { return std::string("starburst ") + STARBURST_VERSION + "\n"; }

}  // namespace starburst
