// The figures: the log-periodic phase, the walk of a ray and the rosette's
// radii, checked against values worked out by hand and bit patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "machine/figures/figures.h"
#include "tests/rig.h"

namespace starburst::testing {
namespace {

struct PhaseCase {
  float top, value;
  int multiplications;  // how many quarter steps bring phaseLow down
  float phase;
};

TEST(LogPhase, BracketsAndPhases) {
  const PhaseCase cases[] = {
      {300, 300, 1, 0.0f},          {300, 299, 1, 0.0139625f},
      {300, 187.5f, 1, 1.5707797f}, {300, 150, 1, 2.0943730f},
      {300, 75, 1, 3.1415594f},     {300, 74.9f, 2, 0.0055849f},
      {300, 18.75f, 2, 3.1415594f}, {300, 10, 3, 1.9547480f},
      {300, 1, 5, 0.6143494f},      {300, 0.5f, 5, 2.4015477f},
      {300, 400, 1, -1.3962486f},   {400, 399.9f, 1, 0.00104725f},
      {400, 100, 1, 3.1415594f},    {400, 4, 4, 1.5079485f},
      {400, 1.8f, 4, 2.9823868f},
  };
  for (const PhaseCase& c : cases) {
    Scene s;
    s.pi = ScenePi();
    s.phaseTop = c.top;
    s.phaseValue = c.value;
    LogPhase(s);
    SCOPED_TRACE(::testing::Message() << "top " << c.top << " value " << c.value);
    EXPECT_FLOAT_EQ(s.phaseLow, c.top / std::pow(4.0f, float(c.multiplications)));
    EXPECT_NEAR(s.phase, c.phase, 1e-6 * std::max(1.0f, std::fabs(c.phase)));
    EXPECT_EQ(s.phaseRatio, 0.25f);
  }
  // A value on a bracket's lower end gives exactly pi.
  Scene s;
  s.pi = ScenePi();
  s.phaseTop = 300;
  s.phaseValue = 75;
  LogPhase(s);
  EXPECT_EQ(BitsOf(s.phase), BitsOf(s.pi));
}

TEST(LogPhase, InputWithoutABracketEndsWithPhaseZero) {
  const float inf = INFINITY, nan = NAN;
  const float smallest = std::numeric_limits<float>::denorm_min();
  struct Case {
    float top, value;
    bool divides;  // the quarter steps run, down to an empty bracket
  };
  const Case cases[] = {
      {300, 0, false},  {300, -1, false}, {300, nan, false}, {0, 10, false},
      {-300, 10, false}, {inf, 10, false}, {nan, 10, false},
      // Below every quarter step of 300: the steps underflow to zero, and
      // zero over zero would follow.
      {300, smallest, true},
  };
  for (const Case& c : cases) {
    Scene s;
    s.pi = ScenePi();
    s.phase = 7;
    s.phaseLow = 7;
    s.phaseTop = c.top;
    s.phaseValue = c.value;
    LogPhase(s);
    SCOPED_TRACE(::testing::Message() << "top " << c.top << " value " << c.value);
    EXPECT_EQ(s.phase, 0);
    EXPECT_EQ(s.phaseLow, c.divides ? 0 : 7);
  }
  // Twice the smallest number is the last quarter step that stays above
  // zero, so it still has a bracket: its lower end, a phase of pi.
  Scene s;
  s.pi = ScenePi();
  s.phaseTop = 300;
  s.phaseValue = 2 * smallest;
  LogPhase(s);
  EXPECT_EQ(s.phaseLow, 2 * smallest);
  EXPECT_EQ(BitsOf(s.phase), BitsOf(s.pi));
}

// Walks one ray and records the position of every step, as seen by the frame
// advance that follows it.
struct RayWalk {
  std::vector<float> pos, fanSize;
  std::uint64_t plots = 0;
  float heading = 0;
};

RayWalk WalkRay(float sx, float sy, float ex, float ey) {
  Rig rig;
  rig.SetUpScene();
  rig.scene.rayStartX = sx;
  rig.scene.rayStartY = sy;
  rig.scene.rayEndX = ex;
  rig.scene.rayEndY = ey;
  RayWalk walk;
  rig.frontEnd.onSync = [&] {
    walk.pos.push_back(rig.scene.rayPos);
    walk.fanSize.push_back(rig.scene.fanSize);
  };
  rig.machine.Complete(DrawRay(rig.program));
  walk.plots = rig.surface.PlotCalls();
  walk.heading = rig.scene.rayHeading;
  return walk;
}

TEST(DrawRay, EveryRayOfTheSceneTakesTheSameWalk) {
  struct RayCase {
    float sx, sy, ex, ey, heading;
  };
  const RayCase rays[] = {
      {-300, 200, 300, 200, 0},
      {900, 200, 300, 200, 3.1415594f},
      {300, 200, 300, 800, 1.5707797f},
      {300, 200, 300, -400, 4.7123389f},
  };
  std::vector<RayWalk> walks;
  for (const RayCase& r : rays) {
    walks.push_back(WalkRay(r.sx, r.sy, r.ex, r.ey));
    const RayWalk& walk = walks.back();
    SCOPED_TRACE(::testing::Message() << "ray " << walks.size());
    EXPECT_EQ(walk.pos.size(), 573u);
    EXPECT_EQ(walk.plots, 573u * 16);
    EXPECT_NEAR(walk.heading, r.heading, 1e-6);
  }
  for (std::size_t i = 1; i < walks.size(); ++i) {
    EXPECT_EQ(walks[i].pos, walks[0].pos) << "ray " << i + 1;
    EXPECT_EQ(walks[i].fanSize, walks[0].fanSize) << "ray " << i + 1;
  }
  // The heading of ray 2 is exactly pi: the arctangent of zero is zero.
  EXPECT_EQ(BitsOf(walks[1].heading), BitsOf(ScenePi()));
}

TEST(DrawRay, StepsAlongTheWalk) {
  RayWalk walk = WalkRay(-300, 200, 300, 200);
  const float firstSteps[] = {1, 2.83430f, 3.20454f, 3.89086f, 5.60514f, 7.76325f, 9.50935f, 10.6569f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(walk.pos[i], firstSteps[i], 2e-5) << "step " << i + 1;
  EXPECT_NEAR(walk.pos[286], 299.565f, 1e-3);  // step 287, the last before the middle
  EXPECT_NEAR(walk.pos[287], 301.765f, 1e-3);
  EXPECT_NEAR(walk.pos.back(), 599.858f, 1e-3);
  EXPECT_NEAR(walk.fanSize[0], 1.0088860f, 1e-6);
  EXPECT_NEAR(*std::max_element(walk.fanSize.begin(), walk.fanSize.end()), 199.99875f, 1e-4);

  // Steps by distance along the ray: the bands repeat from both ends.
  struct Band {
    float from, to;
    int steps;
  };
  const Band bands[] = {
      {0, 1.171875f, 1},        {1.171875f, 4.6875f, 3},     {4.6875f, 18.75f, 13},
      {18.75f, 75, 54},         {75, 300, 216},              {300, 525, 215},
      {525, 581.25f, 54},       {581.25f, 595.3125f, 13},    {595.3125f, 598.828125f, 2},
      {598.828125f, 600, 2},
  };
  for (const Band& b : bands) {
    int n = 0;
    for (float p : walk.pos) n += p >= b.from && p < b.to;
    EXPECT_EQ(n, b.steps) << b.from << " to " << b.to;
  }
}

TEST(DrawRay, HeadingsInEveryDirection) {
  struct Case {
    float ex, ey, heading;
  };
  const Case cases[] = {
      {1, 1, 0.7853982f}, {-1, 1, 2.3561611f}, {-1, -1, 3.9269576f}, {1, -1, 5.4977207f},
  };
  for (const Case& c : cases) {
    // Far enough out that the ray is longer than one unit.
    RayWalk walk = WalkRay(0, 0, c.ex * 100, c.ey * 100);
    EXPECT_NEAR(walk.heading, c.heading, 1e-6) << c.ex << "," << c.ey;
  }
}

TEST(DrawRay, ARayOfOneUnitOrLessDrawsNothing) {
  const float ends[][2] = {{300, 200}, {301, 200}, {300.5f, 200.5f}};
  for (const auto& e : ends) {
    RayWalk walk = WalkRay(300, 200, e[0], e[1]);
    EXPECT_EQ(walk.pos.size(), 0u);
    EXPECT_EQ(walk.plots, 0u);
  }
  // Just over one unit still takes its single step.
  EXPECT_EQ(WalkRay(300, 200, 301.01f, 200).pos.size(), 1u);
}

TEST(DrawRosette, RadiiPassesAndAngles) {
  Rig rig;
  rig.SetUpScene();
  rig.scene.centreX = 300;
  rig.scene.centreY = 200;
  struct Pass {
    float radius, direction, spokeAngle;
  };
  std::vector<Pass> passes;
  int litAfterRings = -1;
  rig.frontEnd.onSync = [&] {
    passes.push_back({rig.scene.spokeRadius, rig.scene.spokeDirection, rig.scene.spokeAngle});
    if (passes.size() == 7) {
      litAfterRings = 0;
      for (int p = 0; p < kPageCount; ++p) litAfterRings += LitPixels(rig.surface.PageAt(p));
    }
  };
  rig.machine.Complete(DrawRosette(rig.program));
  EXPECT_EQ(rig.surface.PlotCalls(), 15700u);
  EXPECT_EQ(BitsOf(rig.scene.petalSpan), BitsOf(ScenePi()));
  EXPECT_EQ(rig.scene.petalOffsetStep, 0.392694920f);
  ASSERT_EQ(passes.size(), 764u);
  EXPECT_EQ(litAfterRings, 0);  // the ring lies wholly outside the window

  std::vector<Pass> in, out;
  for (std::size_t i = 7; i < passes.size(); ++i) {
    (passes[i].direction >= 0 ? in : out).push_back(passes[i]);
  }
  ASSERT_EQ(in.size(), 380u);
  ASSERT_EQ(out.size(), 377u);
  EXPECT_EQ(BitsOf(in[0].radius), 0x43C7F333u);
  EXPECT_EQ(BitsOf(in[1].radius), 0x43C7D955u);
  EXPECT_EQ(BitsOf(in.back().radius), 0x409BC642u);
  EXPECT_EQ(BitsOf(out[0].radius), 0x409ECE5Cu);
  EXPECT_EQ(BitsOf(out.back().radius), 0x43C7FEBDu);
  EXPECT_EQ(BitsOf(rig.scene.spokeRadius), 0x43C8185Du);
  for (const Pass& p : in) EXPECT_EQ(BitsOf(p.spokeAngle), 0x3E20D90Cu);
  for (const Pass& p : out) EXPECT_EQ(BitsOf(p.spokeAngle), 0x3EB4F42Eu);

  auto countIn = [](const std::vector<Pass>& ps, float lo, float hi) {
    int n = 0;
    for (const Pass& p : ps) n += p.radius > lo && p.radius <= hi;
    return n;
  };
  EXPECT_EQ(countIn(in, 100, 1000), 287);
  EXPECT_EQ(countIn(in, 25, 100), 72);
  EXPECT_EQ(countIn(in, 6.25f, 25), 18);
  EXPECT_EQ(countIn(in, 0, 6.25f), 3);
  EXPECT_EQ(countIn(out, 100, 1000), 288);
  EXPECT_EQ(countIn(out, 25, 100), 71);
  EXPECT_EQ(countIn(out, 6.25f, 25), 17);
  EXPECT_EQ(countIn(out, 0, 6.25f), 1);

  // Every step lies between 0.2002 and 2.1999.
  for (std::size_t i = 8; i < passes.size(); ++i) {
    float step = std::fabs(passes[i].radius - passes[i - 1].radius);
    if (passes[i].direction != passes[i - 1].direction) continue;  // the turn takes two steps
    EXPECT_GT(step, 0.2001f);
    EXPECT_LT(step, 2.2f);
  }
}

// The table of the figures' angles holds each angle's own sine and cosine,
// and a whole drawing finds there every angle it asks for.
TEST(FigureAngles, HoldEachAnglesOwnSineAndCosine) {
  ASSERT_FALSE(FigureAngles().empty());
  for (const KnownAngle& known : FigureAngles()) {
    const Ext a = ExtFromX87Bits(known.angle);
    EXPECT_EQ(ToX87Bits(numeric_detail::UncachedSin(a)), known.sine) << known.angle.significand;
    EXPECT_EQ(ToX87Bits(numeric_detail::UncachedCos(a)), known.cosine) << known.angle.significand;
  }
}

TEST(FigureAngles, LeaveTheDrawingNoSineOrCosineToWorkOut) {
  Rig rig;
  rig.frontEnd.endAtPoll = kDrawingPolls + 1;
  rig.Run();
  EXPECT_EQ(rig.program.angles.Evaluations(), 0u) << "the figures ask for angles that machine/figures/angles.inc "
                                "lacks: write it again with starburst_figure_angles";
}


}  // namespace
}  // namespace starburst::testing
