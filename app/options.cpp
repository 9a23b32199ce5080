#include "app/options.h"

#ifndef STARBURST_VERSION
#define STARBURST_VERSION "0"
#endif

namespace starburst {

ParseResult ParseOptions(const std::vector<std::string>& args) {
  Options o;
  int frontEnds = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A value may follow as the next argument or after '='.
    auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) {
        return a.substr(name.size() + 1);
      }
      if (a == name && i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--headless") {
      o.frontEnd = FrontEndChoice::kHeadless;
      ++frontEnds;
    } else if (a == "--terminal") {
      o.frontEnd = FrontEndChoice::kTerminal;
      ++frontEnds;
    } else if (a == "--braille") {
      o.braille = true;
    } else if (a == "--pages" || a.rfind("--pages=", 0) == 0) {
      std::optional<std::string> dir = value("--pages");
      if (!dir || dir->empty()) return {std::nullopt, "option '--pages' needs a directory"};
      o.pagesDir = *dir;
    } else {
      return {std::nullopt, "unknown option '" + a + "'"};
    }
  }
  if (frontEnds > 1) return {std::nullopt, "choose one front end"};
  return {o, ""};
}

std::string UsageText() {
  return "Usage: starburst [OPTION]...\n"
         "Draws four ornamented rays and a starburst rosette over six video pages,\n"
         "then plays the pages in a loop.\n"
         "\n"
         "Front end (by default a window when a display can be reached):\n"
         "  --headless       show nothing and never pause; keys come from standard input\n"
         "  --terminal       full screen in the terminal (the default when no display\n"
         "                   can be reached and standard output is a terminal)\n"
         "  --braille        in the terminal, draw braille dots even where the terminal\n"
         "                   can show sixel or kitty images\n"
         "\n"
         "Output:\n"
         "  --pages DIR      when the program ends, write the eight pages as\n"
         "                   DIR/page0.png to DIR/page7.png (page 0 is the screen)\n"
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
