// The modules' plain C seam: what a front end made behind a table does and
// throws reaches the program as it was, keys and pages included.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "frontends/seam.h"
#include "machine/hardware/page.h"

namespace starburst::testing {
namespace {

// What the front end behind the table throws from Sync, after it pushed a key.
enum class Throw { kNothing, kEnd, kUnavailable, kOutOfMemory, kOther };
Throw gThrow = Throw::kNothing;
// The colour of the first pixel the front end saw, read when it shows.
int gFirstPixel = -1;

class Scripted final : public HostedFrontEnd {
 public:
  void Open() override {
    if (gThrow == Throw::kUnavailable) throw DisplayUnavailable("no screen here");
  }
  void Show(const ScreenView& screen) override { gFirstPixel = screen.Pixels().At({0, 0}); }
  void Sync(const Poll& poll, KeyBuffer& keys) override {
    keys.Push(Keystroke{'a', static_cast<std::uint8_t>(poll.phase == Phase::kPlayback ? 2 : 1)});
    switch (gThrow) {
      case Throw::kEnd:
        throw ProgramEnd{3, true};
      case Throw::kOutOfMemory:
        throw std::bad_alloc();
      case Throw::kOther:
        throw std::logic_error("something else");
      default:
        break;
    }
  }
  void AwaitReadable(int) override {}
  void Close() override {}
};

std::unique_ptr<HostedFrontEnd> Make(const FrontEndSettings&) {
  return std::make_unique<Scripted>();
}
std::unique_ptr<HostedFrontEnd> Reach(const FrontEndSettings& settings, std::string* error) {
  if (settings.braille) {
    *error = "not reachable";
    return nullptr;
  }
  return Make(settings);
}
constexpr seam::Makers kMakers{Make, Reach, nullptr};

struct OnePage final : PageSource {
  Page page;
  const Page& VisiblePixels() const override { return page; }
};

std::unique_ptr<HostedFrontEnd> Imported(const starburst_front_end_table& table) {
  const seam::ExportedSettings settings{FrontEndSettings{}};
  starburst_outcome outcome{};
  starburst_front_end* made = table.make(&settings.c, &outcome);
  EXPECT_NE(made, nullptr);
  return seam::Import(table, made);
}

TEST(Seam, CallsCrossAsTheyWere) {
  static const starburst_front_end_table table = seam::Table<kMakers>();
  EXPECT_EQ(table.make_keys, nullptr);

  struct Case {
    const char* name;
    Throw thrown;
  };
  const Case cases[] = {
      {"a plain poll", Throw::kNothing},
      {"the end, with its status", Throw::kEnd},
      {"out of memory", Throw::kOutOfMemory},
      {"another failure, with its reason", Throw::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gThrow = c.thrown;
    std::unique_ptr<HostedFrontEnd> front = Imported(table);
    KeyBuffer keys;
    keys.Push(kEnterKey);
    try {
      front->Sync(Poll{100, Phase::kPlayback}, keys);
      EXPECT_EQ(c.thrown, Throw::kNothing);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(c.thrown, Throw::kEnd);
      EXPECT_EQ(end.status, 3);
      EXPECT_TRUE(end.byProgram);
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(c.thrown, Throw::kOutOfMemory);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.thrown, Throw::kOther);
      EXPECT_STREQ(e.what(), "something else");
    }
    // The keys already there stay first; the one pushed, even by a call
    // that threw, follows.
    ASSERT_EQ(keys.Size(), 2u);
    EXPECT_EQ(keys.Take()->scan, kScanEnter);
    EXPECT_EQ(keys.Take()->scan, 2);
  }

  gThrow = Throw::kUnavailable;
  try {
    Imported(table)->Open();
    ADD_FAILURE() << "Open did not throw";
  } catch (const DisplayUnavailable& e) {
    EXPECT_STREQ(e.what(), "no screen here");
  }

  // The page is read through the program's source when the front end looks.
  gThrow = Throw::kNothing;
  OnePage source;
  source.page.Set({0, 0}, 9);
  const Palette palette{};
  Imported(table)->Show(ScreenView{source, palette, 0});
  EXPECT_EQ(gFirstPixel, 9);

  // Reach's reason comes back as no display.
  FrontEndSettings unreachable;
  unreachable.braille = true;
  const seam::ExportedSettings settings{unreachable};
  starburst_outcome outcome{};
  EXPECT_EQ(table.reach(&settings.c, &outcome), nullptr);
  EXPECT_EQ(outcome.kind, STARBURST_DISPLAY_UNAVAILABLE);
  EXPECT_STREQ(outcome.reason, "not reachable");
}

}  // namespace
}  // namespace starburst::testing
