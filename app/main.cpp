/*
 * Turns the command line into one run and its exit status: 2 for refused options or screensaver
 * variables, 1 for a standard exception out of Run, otherwise what Run returns.
 */
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "posix/descriptors.h"

int main(int argc, char** argv) {
  using namespace starburst;
  OpenStandardDescriptors();
  ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  auto refuse = [](const std::string& error) {
    std::fprintf(stderr, "starburst: %s\nTry 'starburst --help' for more information.\n",
                 error.c_str());
    return 2;
  };
  if (!parsed.options) return refuse(parsed.error);
  // Help wins when the version is asked for too.
  if (parsed.options->help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (parsed.options->version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  // The screensaver's variables matter only to a run.
  const std::string error = TakeScreensaverWindow(
      *parsed.options, std::getenv("XSCREENSAVER_WINDOW"), std::getenv(kSaverCyclesVariable));
  // TakeScreensaverWindow also fills in the window and cycles in the options, so it must come
  // before Run.
  if (!error.empty()) return refuse(error);
  try {
    return Run(*parsed.options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "starburst: %s\n", e.what());
    return 1;
  }
}
