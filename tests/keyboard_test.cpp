// Key texts, the keystroke buffer, and polls of the console and of
// redirected input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "machine/hardware/keyboard.h"
#include "tests/rig.h"

namespace starburst::testing {
namespace {

struct KeyCase {
  const char* name;
  Keystroke key;
  std::optional<KeyText> text;  // nothing: the poll drops it
};

TEST(KeyText, OfEachKindOfKeystroke) {
  const KeyCase cases[] = {
      {"Enter", kEnterKey, KeyText("\r")},
      {"Esc", kEscKey, KeyText("\x1b")},
      {"Left", kLeftKey, KeyText("\0K", 2)},
      {"Right", kRightKey, KeyText("\0M", 2)},
      {"enhanced Left (224)", {224, 0x4B}, KeyText("\0K", 2)},
      {"enhanced Right (240)", {240, 0x4D}, KeyText("\0M", 2)},
      {"letter K", {'K', 0x25}, KeyText("K")},
      {"keypad 4 with Num Lock", {'4', 0x4B}, KeyText("4")},
      {"Ctrl+C", {3, 0x2E}, KeyText("\x03")},
      {"F1", {0, 0x3B}, KeyText("\0;", 2)},
      {"Ctrl+Right", {0, 0x74}, KeyText("\0t", 2)},
      {"Shift+Tab", {0, 0x0F}, KeyText("\0\x0f", 2)},
      {"code 253", {253, 0}, std::nullopt},
      {"Ctrl+Break", {0, 0}, std::nullopt},
      {"extended key outside the list", {0, 0x01}, std::nullopt},
      {"extended key past the list", {0, 0x8D}, std::nullopt},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(KeyTextOf(c.key), c.text) << c.name;
  // Arrows are told apart by the byte at position 2, which a letter lacks.
  EXPECT_EQ(SecondChar(KeyText("K")), std::nullopt);
  EXPECT_EQ(SecondChar(*KeyTextOf(kLeftKey)), 'K');
}

TEST(KeyBuffer, HoldsFifteenAndLosesTheRest) {
  KeyBuffer buffer;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(buffer.Push({static_cast<std::uint8_t>('a' + i), 0}), i < 15) << i;
  }
  for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer.Take()->character, 'a' + i);
  EXPECT_FALSE(buffer.Take());
}

TEST(PollKey, TakesOneKeystrokePerPollAndNeverWaits) {
  Rig rig;
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), "");
  rig.keyboard.Buffer().Push(kEnterKey);
  rig.keyboard.Buffer().Push({0, 0});  // Ctrl+Break: dropped by the poll that takes it
  rig.keyboard.Buffer().Push(kEnterKey);
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), kEnterText);
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), "");
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), kEnterText);
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), "");
  EXPECT_EQ(rig.frontEnd.syncs, 5u);  // the front end delivers keys before each poll
}

// What ended a run is told by the latest poll's text, an empty one included.
TEST(PollKey, LastKeyIsWhatTheLatestPollGave) {
  Rig rig;
  EXPECT_EQ(rig.keyboard.LastKey(), "");
  rig.keyboard.Buffer().Push(kEscKey);
  rig.Poll(PollSite::kFrameAdvance);
  EXPECT_EQ(rig.keyboard.LastKey(), kEscText);
  rig.Poll(PollSite::kFrameAdvance);  // nothing typed
  EXPECT_EQ(rig.keyboard.LastKey(), "");
}

// Each poll acts on its own keys. By default every poll takes the oldest
// keystroke, so a key typed before the wrong poll is lost; keeping every
// press holds Enter, Esc and the arrows for a poll that acts on them.
TEST(PollKey, KeepingEveryPressHoldsKeysForThePollThatActsOnThem) {
  struct Case {
    const char* name;
    bool keep;
    std::vector<Keystroke> typed;
    std::vector<PollSite> polls;
    std::vector<KeyText> texts;
  };
  const KeyText left("\0K", 2);
  const Case cases[] = {
      {"Enter before the speed control is discarded", false, {kEnterKey},
       {PollSite::kSpeedControl, PollSite::kPlaybackStep}, {kEnterText, ""}},
      {"kept, it ends the playback's step", true, {kEnterKey},
       {PollSite::kSpeedControl, PollSite::kPlaybackStep}, {"", kEnterText}},
      {"kept, Esc waits through the drawing", true, {kEscKey, kEnterKey},
       {PollSite::kFrameAdvance, PollSite::kSpeedControl}, {kEnterText, kEscText}},
      {"other keys are taken by any poll", true, {{'x', 0x2D}, kLeftKey},
       {PollSite::kPlaybackStep, PollSite::kPlaybackStep, PollSite::kSpeedControl},
       {"x", "", left}},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.keepEveryPress = c.keep;
    Rig rig(config);
    for (Keystroke k : c.typed) rig.keyboard.Buffer().Push(k);
    std::vector<KeyText> texts;
    for (PollSite site : c.polls) texts.push_back(rig.Poll(site));
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

// The front end learns from each poll whether the machine draws or plays.
TEST(PollKey, EachPollSaysItsPhase) {
  Rig rig;
  rig.frontEnd.endAtPoll = kDrawingPolls + 3;
  rig.Run();
  ASSERT_EQ(rig.frontEnd.phases.size(), kDrawingPolls + 3);
  for (std::size_t i = 0; i < rig.frontEnd.phases.size(); ++i) {
    EXPECT_EQ(rig.frontEnd.phases[i], i < kDrawingPolls ? Phase::kDrawing : Phase::kPlayback)
        << i;
  }
}

TEST(PollKey, RedirectedInputGivesOneBytePerPollThenEnds) {
  Rig rig(std::string("\r\x1bK\0", 4));
  rig.keyboard.Buffer().Push(kLeftKey);  // the keyboard is not looked at
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), "\r");
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), "\x1b");
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), "K");
  EXPECT_EQ(rig.Poll(PollSite::kFrameAdvance), KeyText(1, '\0'));
  try {
    rig.Poll(PollSite::kFrameAdvance);
    ADD_FAILURE() << "the end of the input did not end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
}

// Redirected input whose bytes come one at a time, each after a wait, as
// from a pipe whose writer is slow.
class TrickleInput final : public ByteInput {
 public:
  explicit TrickleInput(std::string bytes) : bytes_(std::move(bytes)) {}
  Result Next(std::uint8_t& byte) override {
    if (next_ == bytes_.size()) return Result::kEnd;
    if ((ready_ = !ready_)) return Result::kWait;
    byte = static_cast<std::uint8_t>(bytes_[next_++]);
    return Result::kByte;
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
  bool ready_ = false;
};

// The machine stops at each poll and at each wait for input, says which,
// at what time and in which phase, and never waits itself; a host that
// answers every stop gets the run that Run gives.
TEST(Machine, StopsAtEachPollAndEachWaitForInput) {
  const std::string keys = std::string(kDrawingPolls, 'x') + "\r\r";
  TrickleInput trickle(keys);
  MachineConfig config;
  config.input = &trickle;
  Rig stepped(config);
  std::vector<Wait> waits;
  for (Wait w = stepped.machine.Advance(); w.kind != Wait::Kind::kEnd;
       w = stepped.machine.Advance()) {
    waits.push_back(w);
  }
  ASSERT_EQ(waits.size(), 2 * keys.size());
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const Phase phase = i / 2 < kDrawingPolls ? Phase::kDrawing : Phase::kPlayback;
    EXPECT_EQ(waits[i].kind, i % 2 == 0 ? Wait::Kind::kPoll : Wait::Kind::kInput) << i;
    EXPECT_EQ(waits[i].poll.phase, phase) << i;
    if (i > 0) {
      EXPECT_GE(waits[i].poll.now, waits[i - 1].poll.now) << i;
    }
  }
  EXPECT_EQ(stepped.frontEnd.syncs, 0u);  // the host answered, not the front end
  EXPECT_EQ(stepped.frontEnd.closes, 1);
  EXPECT_EQ(stepped.machine.Ending().status, 0);
  EXPECT_TRUE(stepped.machine.Ending().byProgram);

  Rig run(keys);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.clock.Now(), stepped.clock.Now());
  for (int p = 0; p < kPageCount; ++p) {
    EXPECT_EQ(PageHash(run.surface.PageAt(p)), PageHash(stepped.surface.PageAt(p))) << p;
  }
}

// What the host's answer to a poll throws (a window closed) ends the run
// as if the poll had thrown it.
TEST(Machine, AnAnswerThatThrowsEndsTheRunThere) {
  Rig rig;
  Wait w = rig.machine.Advance();
  for (int i = 1; i < 10; ++i) w = rig.machine.Advance();
  ASSERT_EQ(w.kind, Wait::Kind::kPoll);
  std::exception_ptr closed;
  try {
    throw ProgramEnd{0};
  } catch (...) {
    closed = std::current_exception();
  }
  EXPECT_EQ(rig.machine.Advance(closed).kind, Wait::Kind::kEnd);
  EXPECT_EQ(rig.machine.Ending().status, 0);
  EXPECT_FALSE(rig.machine.Ending().byProgram);
  EXPECT_EQ(rig.machine.Script().frameAdvances, 10u);
  EXPECT_EQ(rig.frontEnd.closes, 1);
}

}  // namespace
}  // namespace starburst::testing
