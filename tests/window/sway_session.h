// sway's headless backend, for the tests that run the real program under a
// real Wayland compositor without a graphics card. sway refuses to run as
// root, so as root everything here runs as nobody (testing::SecondUser),
// the program copied where that user reaches it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/second_user.h"
#include "tests/temp_dir.h"

namespace starburst::testing {

class SwaySession : public ::testing::Test {
 protected:
  // Skips the test when a tool is missing or the user cannot be acted as.
  void SetUp() override;
  // Ends what StartSway started.
  void TearDown() override;

  // Starts sway with `config` after the common lines of its configuration,
  // the backend's variables in `env`, and a keyboard for the whole test: a
  // seat without one has no keyboard for the window, and the first keys of
  // a keyboard that has only just appeared may come before the window
  // listens to it.
  void StartSway(const std::string& config, const std::vector<std::string>& env = {});

  // The environment of every program the test starts.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const;
  // Starts `argv` as the compositor's user; standard output and error go to
  // `log` (or nowhere), standard input comes from `input` (or nowhere; a
  // terminal there becomes the controlling one).
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
              const std::string& log = "/dev/null", const std::string& input = "/dev/null");
  // Runs a tool to its end; its standard output, or nothing when it failed.
  std::optional<std::string> Run(const std::vector<std::string>& argv);
  // Types the keys on a virtual keyboard of their own.
  bool Keys(const std::vector<std::string>& keys);
  // Ends `*pid` (SIGTERM), if it runs, and forgets it.
  static void End(pid_t* pid);

  TempDir dir_;
  SecondUser user_;
  std::string run_, out_, program_;
  std::string display_, swaySocket_;
  pid_t sway_ = -1, keyboard_ = -1;
};

}  // namespace starburst::testing
