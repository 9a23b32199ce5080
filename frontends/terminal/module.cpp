// The terminal module's one export.
#include "frontends/module.h"
#include "frontends/terminal/key_decoder.h"
#include "frontends/terminal/terminal_frontend.h"
#include "posix/terminal_session.h"

namespace starburst {
namespace {

class DecodedKeys final : public TerminalKeys {
 public:
  void Feed(const unsigned char* bytes, std::size_t count, Clock::time_point now,
            std::vector<Keystroke>& out) override {
    decoder_.Feed(bytes, count, now, out);
  }
  void Expire(Clock::time_point now, std::vector<Keystroke>& out) override {
    decoder_.Expire(now, out);
  }

 private:
  KeyDecoder decoder_;
};

std::unique_ptr<FrontEnd> Make(const FrontEndSettings& settings) {
  return std::make_unique<TerminalFrontEnd>(TerminalSettings{settings.braille, settings.blocks});
}

std::unique_ptr<FrontEnd> Reach(const FrontEndSettings& settings, std::string* error) {
  if (!TerminalUsable()) {
    *error = kTerminalUnusable;
    return nullptr;
  }
  return Make(settings);
}

std::unique_ptr<TerminalKeys> MakeKeys() { return std::make_unique<DecodedKeys>(); }

constexpr FrontEndModule kTerminalModule{FrontEndModule::kVersion, Make, Reach, MakeKeys};

}  // namespace
}  // namespace starburst

extern "C" const starburst::FrontEndModule* starburst_terminal_module() {
  return &starburst::kTerminalModule;
}
