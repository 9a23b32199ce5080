// The frame advance and the playback loop: which page each step lands on,
// which poll takes which key, the pause and its keys, and the pace.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <vector>

#include "tests/rig.h"

namespace starburst::testing {
namespace {

// Polls of playback frame k (from 1): the speed poll, then the loop's poll.
std::uint64_t SpeedPoll(int k) { return kDrawingPolls + 2 * k - 1; }
std::uint64_t LoopPoll(int k) { return kDrawingPolls + 2 * k; }

// Ticks between two frames of the playback with a pause of `passes`.
MachineTime FrameTicks(int passes) { return kShownFrameTicks + passes * kCountdownPassTicks; }

TEST(AdvanceFrame, PagesOfTheDrawingSteps) {
  Rig rig;
  rig.frontEnd.endAtPoll = kDrawingPolls;
  std::vector<int> active;
  rig.frontEnd.onSync = [&] { active.push_back(rig.surface.ActivePage()); };
  rig.Run();
  ASSERT_EQ(active.size(), kDrawingPolls);
  // The first advance selects page 0 and copies it onto itself; from the
  // second on, advance n selects page ((n - 2) mod 6) + 1.
  EXPECT_EQ(active[0], 0);
  for (std::size_t n = 2; n <= active.size(); ++n) {
    ASSERT_EQ(active[n - 1], int((n - 2) % 6) + 1) << "advance " << n;
  }
  EXPECT_EQ(active.back(), 1);
  EXPECT_EQ(rig.scene.page, 2);
  // One shown frame per advance, 1/60 s each: about 51 s for the drawing.
  EXPECT_EQ(rig.clock.Now(), MachineTime(kDrawingPolls) * kShownFrameTicks);
}

TEST(Script, SetsTheSceneParameters) {
  Rig rig;
  rig.frontEnd.endAtPoll = 1;
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_EQ(rig.text, "1\n");
  EXPECT_EQ(rig.frontEnd.textClears, 1);  // the text screen is cleared before the mode
  EXPECT_EQ(BitsOf(rig.scene.pi), 0x40490F4Fu);
  EXPECT_EQ(BitsOf(rig.scene.twistBase), 0xBF060A35u);
  EXPECT_EQ(BitsOf(rig.scene.twist), 0xBF060A35u);
  EXPECT_EQ(BitsOf(rig.scene.spokeAngle), 0x3E20D90Cu);
  EXPECT_EQ(rig.scene.outerRadius, 400);
  EXPECT_EQ(rig.scene.fanAmplitude, 200);
  EXPECT_EQ(rig.scene.delay, 23);
  EXPECT_EQ(rig.surface.DefaultForeground(), 15);  // the frame advance's SetScreen
}

struct EnterCase {
  const char* when;
  std::uint64_t poll;
};

TEST(AdvanceFrame, EnterAbandonsTheDrawingAtOnce) {
  const EnterCase cases[] = {
      {"first frame advance", 1}, {"ray 1", 300}, {"ray 2", 600},
      {"ring stage", 2295},       {"spokes", 2800}, {"last advance", kDrawingPolls},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.when);
    Rig rig;
    rig.frontEnd.keysBeforePoll[c.poll] = {kEnterKey};
    rig.frontEnd.endAtPoll = c.poll + 3;
    std::uint64_t plotsAtEnter = 0;
    float delayAtPlayback = 0;
    Page firstShown;
    rig.frontEnd.onSync = [&] {
      if (rig.frontEnd.syncs == c.poll) plotsAtEnter = rig.surface.PlotCalls();
      if (rig.frontEnd.syncs == c.poll + 1) {
        delayAtPlayback = rig.scene.delay;
        firstShown = rig.surface.PageAt(0);
      }
    };
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.program.frameAdvances, c.poll);
    EXPECT_EQ(rig.surface.PlotCalls(), plotsAtEnter);  // no dot after the Enter
    EXPECT_EQ(delayAtPlayback, 23);
    EXPECT_EQ(firstShown, rig.surface.PageAt(1));  // playback starts with page 1
  }
}

TEST(AdvanceFrame, OtherKeysDuringTheDrawingChangeNothing) {
  Rig rig;
  rig.frontEnd.keysBeforePoll[100] = {kEscKey, kLeftKey, kRightKey, {'x', 0}};
  rig.frontEnd.endAtPoll = SpeedPoll(1);
  rig.Run();
  EXPECT_EQ(rig.program.frameAdvances, kDrawingPolls);
  EXPECT_EQ(rig.scene.delay, 23);
}

// Runs a full drawing, then playback with keys typed before chosen polls,
// and records the delay and the frame times of each playback frame.
struct PlaybackRun {
  int status = -1;
  std::vector<float> delays;            // after each frame's speed poll
  std::vector<MachineTime> frameTimes;  // when each playback frame showed
  MachineTime endedAt = 0;
};

PlaybackRun Play(const std::map<std::uint64_t, std::vector<Keystroke>>& keys, int frames) {
  Rig rig;
  rig.frontEnd.keysBeforePoll = keys;
  rig.frontEnd.endAtPoll = LoopPoll(frames) + 1;
  PlaybackRun run;
  rig.frontEnd.onSync = [&] {
    std::uint64_t n = rig.frontEnd.syncs;
    if (n > kDrawingPolls && (n - kDrawingPolls) % 2 == 0) run.delays.push_back(rig.scene.delay);
  };
  run.status = rig.Run();
  // Frames of the playback are the shows after the drawing's.
  const auto& shown = rig.frontEnd.shownAt;
  run.frameTimes.assign(shown.begin() + 1 + kDrawingPolls, shown.end());
  run.endedAt = rig.clock.Now();
  return run;
}

TEST(Playback, WithoutKeysEveryFramePausesTwentyThreePasses) {
  PlaybackRun run = Play({}, 8);
  ASSERT_GE(run.frameTimes.size(), 8u);
  EXPECT_EQ(run.frameTimes[0], MachineTime(kDrawingPolls) * kShownFrameTicks);
  for (std::size_t i = 1; i < run.frameTimes.size(); ++i) {
    EXPECT_EQ(run.frameTimes[i] - run.frameTimes[i - 1], FrameTicks(23));
  }
}

// How many frames start within the machine's first second from frame `from`.
std::size_t FramesInOneSecond(const PlaybackRun& run, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t k = from; k < run.frameTimes.size(); ++k) {
    n += run.frameTimes[k] < run.frameTimes[from] + kTicksPerSecond;
  }
  EXPECT_GE(run.frameTimes.back(), run.frameTimes[from] + kTicksPerSecond) << "too short a run";
  return n;
}

TEST(Playback, FramesASecondAtTheStartAndTheFastestSpeed) {
  // At the start 1/60 s and 23 passes of 1 ms a frame: about 25 a second.
  EXPECT_EQ(FramesInOneSecond(Play({}, 30), 0), 26u);
  // From the fifth Right arrow on one pass a frame: about 56 a second.
  std::map<std::uint64_t, std::vector<Keystroke>> keys;
  for (int k = 1; k <= 5; ++k) keys[SpeedPoll(k)] = {kRightKey};
  EXPECT_EQ(FramesInOneSecond(Play(keys, 70), 4), 57u);
}

TEST(Playback, ArrowsTakenBySpeedControlHalveAndDoubleTheDelay) {
  struct Case {
    const char* name;
    Keystroke key;
    std::vector<float> delays;
    std::vector<int> passes;
  };
  const Case cases[] = {
      {"Right", kRightKey, {11.5f, 5.75f, 2.875f, 1.4375f, 1, 1, 1}, {12, 6, 3, 2, 1, 1, 1}},
      {"Left", kLeftKey, {46, 92, 184, 368}, {46, 92, 184, 368}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::uint64_t, std::vector<Keystroke>> keys;
    for (std::size_t k = 1; k <= c.delays.size(); ++k) keys[SpeedPoll(int(k))] = {c.key};
    PlaybackRun run = Play(keys, int(c.delays.size()));
    ASSERT_GE(run.delays.size(), c.delays.size());
    ASSERT_GT(run.frameTimes.size(), c.delays.size());
    for (std::size_t k = 0; k < c.delays.size(); ++k) {
      EXPECT_EQ(run.delays[k], c.delays[k]) << "frame " << k + 1;
      EXPECT_EQ(run.frameTimes[k + 1] - run.frameTimes[k], FrameTicks(c.passes[k]))
          << "frame " << k + 1;
    }
  }
}

TEST(Playback, WhichPollTakesWhichKey) {
  // The loop's poll ignores arrows; SpeedControl ignores Enter; two waiting
  // keys are taken by the two polls in turn.
  PlaybackRun loopArrow = Play({{LoopPoll(1), {kLeftKey}}}, 3);
  EXPECT_EQ(loopArrow.delays.back(), 23);
  PlaybackRun speedEnter = Play({{SpeedPoll(1), {kEnterKey}}}, 3);
  EXPECT_EQ(speedEnter.frameTimes.size(), 3u + 1);  // still playing when the test ends it
  PlaybackRun two = Play({{SpeedPoll(1), {kLeftKey, kRightKey}}}, 3);
  EXPECT_EQ(two.delays.back(), 46);
}

TEST(Playback, EscEndsAtOnceAndEnterAfterTheFrame) {
  PlaybackRun esc = Play({{SpeedPoll(2), {kEscKey}}}, 5);
  EXPECT_EQ(esc.status, 0);
  ASSERT_EQ(esc.frameTimes.size(), 2u);
  EXPECT_EQ(esc.endedAt, esc.frameTimes[1] + kShownFrameTicks);  // no countdown
  PlaybackRun enter = Play({{LoopPoll(2), {kEnterKey}}}, 5);
  EXPECT_EQ(enter.status, 0);
  ASSERT_EQ(enter.frameTimes.size(), 2u);
  EXPECT_EQ(enter.endedAt, enter.frameTimes[1] + FrameTicks(23));  // after the countdown
}

TEST(Playback, TheLongestDelayStillEnds) {
  // Twenty doublings of 23 would pass the point where the countdown can no
  // longer count down; the delay stops at 2^24 passes instead.
  std::map<std::uint64_t, std::vector<Keystroke>> keys;
  const int frames = 22;
  for (int k = 1; k <= frames; ++k) keys[SpeedPoll(k)] = {kLeftKey};
  PlaybackRun run = Play(keys, frames);
  ASSERT_EQ(run.delays.size(), std::size_t(frames));
  EXPECT_EQ(run.delays[18], 23.0f * (1 << 19));
  EXPECT_EQ(run.delays[19], 16777216.0f);
  EXPECT_EQ(run.delays.back(), 16777216.0f);
  EXPECT_EQ(run.frameTimes[frames - 1] - run.frameTimes[frames - 2], FrameTicks(16777216));
  // Right arrows bring it back down.
  keys[SpeedPoll(frames + 1)] = {kRightKey};
  EXPECT_EQ(Play(keys, frames + 1).delays.back(), 8388608.0f);
}

TEST(Playback, ShowsPagesOneToSixInTurn) {
  Rig rig;
  rig.frontEnd.endAtPoll = LoopPoll(13);
  std::vector<Page> shown;
  rig.frontEnd.onSync = [&] {
    std::uint64_t n = rig.frontEnd.syncs;
    if (n > kDrawingPolls && (n - kDrawingPolls) % 2 == 1) shown.push_back(rig.surface.PageAt(0));
  };
  rig.Run();
  ASSERT_EQ(shown.size(), 13u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], rig.surface.PageAt(int(i % 6) + 1)) << "frame " << i + 1;
  }
}

// Every ending reaches the caller as a RunEnding, with the front end closed:
// running out of memory too, so that the program still writes its outputs.
TEST(Machine, EveryEndingClosesTheFrontEndAndSaysHow) {
  struct Case {
    const char* name;
    std::function<void()> atPoll;
    int status;
    bool byProgram, outOfMemory;
  };
  const Case cases[] = {
      {"a front end's end", [] { throw ProgramEnd{0}; }, 0, false, false},
      {"a signal's", [] { throw ProgramEnd{143}; }, 143, false, false},
      {"the program's own", [] { throw ProgramEnd{0, true}; }, 0, true, false},
      {"out of memory", [] { throw std::bad_alloc(); }, 1, false, true},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.frontEnd.onSync = [&] {
      if (rig.frontEnd.syncs == 10) c.atPoll();
    };
    const RunEnding ending = rig.machine.Run();
    EXPECT_EQ(ending.status, c.status) << c.name;
    EXPECT_EQ(ending.byProgram, c.byProgram) << c.name;
    EXPECT_EQ(ending.outOfMemory, c.outOfMemory) << c.name;
    EXPECT_EQ(rig.frontEnd.closes, 1) << c.name;
  }
}

}  // namespace
}  // namespace starburst::testing
