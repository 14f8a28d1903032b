// The lighting tables, the counter and the steps every device shares, checked
// against the values the on-screen keyboard and the devices must show.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devices/lighting_state.h"
#include "devices/lighting_steps.h"
#include "devices/lighting_tables.h"

namespace orvik::devices {
namespace {

// light is the brightness index: 1, 2 and 4 give 80, 135 and 255 in the cases below. fx picks the
// direction, 1 forward and 0 backward. A nonzero multiColor takes wheel colours instead of the
// record's own.
LightInfoRecord Info(uint8_t light, uint8_t speed, uint8_t fx, uint8_t multiColor,
                     Rgb colour = {10, 20, 30}) {
  LightInfoRecord info;
  info.light = light;
  info.speed = speed;
  info.fx = fx;
  info.multiColor = multiColor;
  info.red = colour.r;
  info.green = colour.g;
  info.blue = colour.b;
  return info;
}

LedColor Led(const Rgb& rgb, uint8_t level) {
  return {rgb.r, rgb.g, rgb.b, level};
}

// Every LED of the frame shows `expected`.
void ExpectFrame(const LightingState& state, const LedColor& expected) {
  for (int i = 0; i < state.LedCount(); ++i) {
    ASSERT_EQ(state.GetLed(i), expected) << "LED " << i;
  }
}

// Six segments of 32 entries cover 0 to 191; entry 16 sits midway through the first one.
TEST(ColourWheel, SegmentEndsAndJoins) {
  // Segment ends named for the wheel, and the first entry of each following
  // segment, which shows the segments are in the right order.
  struct Case {
    int index;
    Rgb rgb;
  };
  const Case cases[] = {
      {0, {255, 1, 0}},   {31, {255, 255, 0}},  {32, {248, 255, 0}},  {63, {0, 255, 0}},
      {64, {0, 255, 1}},  {95, {0, 255, 255}},  {96, {0, 248, 255}},  {127, {0, 0, 255}},
      {128, {1, 0, 255}}, {159, {255, 0, 255}}, {160, {255, 0, 248}}, {191, {255, 0, 0}},
      {16, {255, 81, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColourWheel()[static_cast<size_t>(c.index)], c.rgb) << c.index;
}

// Because the tail repeats the start, an index from 192 to 255 still reads a colour: wheel[192]
// equals wheel[0].
TEST(ColourWheel, TailRepeatsFirstSixtyFourEntries) {
  const auto& wheel = ColourWheel();
  for (size_t i = 192; i < 256; ++i) EXPECT_EQ(wheel[i], wheel[i - 192]) << i;
}

// Strictly rising to 255 at 63, then mirrored, so curve[64 + k] equals curve[63 - k].
TEST(BreathingCurve, RisesToFullThenMirrors) {
  const auto& curve = BreathingCurve();
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[63], 255);
  EXPECT_EQ(curve[64], 255);
  EXPECT_EQ(curve[127], 0);
  EXPECT_EQ(curve[41], 119);
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(curve[i], curve[127 - i]) << i;
    if (i > 0) {
      EXPECT_GT(curve[i], curve[i - 1]) << i;
    }
  }
}

// Every light or speed value above 4 gives the same result as 4.
TEST(LightingTables, BrightnessAndBlinkPeriodClampHighValues) {
  const uint8_t expectedScale[] = {30, 80, 135, 195, 255, 255, 255};
  const uint8_t lights[] = {0, 1, 2, 3, 4, 5, 255};
  for (size_t i = 0; i < std::size(lights); ++i)
    EXPECT_EQ(BrightnessScale(lights[i]), expectedScale[i]);
  const uint32_t expectedPeriod[] = {5600, 4600, 3600, 2600, 1400, 1400, 1400};
  for (size_t i = 0; i < std::size(lights); ++i)
    EXPECT_EQ(BlinkPeriodMs(lights[i]), expectedPeriod[i]);
}

// Red sits in the lowest byte and the level in the highest.
TEST(PackLed, ByteOrderIsRgbThenLevel) {
  EXPECT_EQ(PackLed({0x01, 0x02, 0x03, 0x04}), 0x04030201u);
  EXPECT_EQ(UnpackLed(0xF0A0B0C0u), (LedColor{0xC0, 0xB0, 0xA0, 0xF0}));
}

// Going forward, a sum that reaches the limit gives 0: 191 + 1 at 192 and 254 + 16 at 255 both do.
// Going back from 0 gives limit - 1. Going back with a value below the step gives limit - step: 5
// - 16 at 192 gives 176. A value already past the limit gives 0 forward and limit - 1 back.
TEST(Advance, CountsAndWrapsBothWays) {
  struct Case {
    uint8_t forward, limit, value, step, expected;
  };
  const Case cases[] = {
      {1, 128, 0, 1, 1},     {1, 128, 126, 1, 127}, {1, 128, 127, 1, 0}, {1, 192, 190, 1, 191},
      {1, 192, 191, 1, 0},   {1, 255, 254, 16, 0},  // 270 does not fit a byte: must not come back
                                                    // as 14
      {1, 128, 200, 1, 0},                          // a value left over from a longer effect
      {0, 128, 1, 1, 0},     {0, 128, 0, 1, 127},   {0, 192, 0, 1, 191}, {0, 192, 5, 16, 176},
      {0, 128, 200, 1, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Advance(c.forward, c.limit, c.value, c.step), c.expected)
        << int{c.forward} << " " << int{c.limit} << " " << int{c.value} << " " << int{c.step};
  }
}

TEST(LightingState, OutOfRangeLedsAreIgnored) {
  // Reads and writes outside 0..count-1 are dropped: a read there returns zero, and a write
  // changes nothing.
  LightingState state(3);
  state.SetLed(1, {1, 2, 3, 4});
  state.SetLed(-1, {9, 9, 9, 9});
  state.SetLed(3, {9, 9, 9, 9});
  EXPECT_EQ(state.GetLed(-1), LedColor{});
  EXPECT_EQ(state.GetLed(3), LedColor{});
  EXPECT_EQ(state.Snapshot(), (std::vector<LedColor>{{}, {1, 2, 3, 4}, {}}));

  // A negative size is taken as 0 LEDs.
  state.Resize(-5);
  EXPECT_EQ(state.LedCount(), 0);
  EXPECT_TRUE(state.Snapshot().empty());
  state.StepStatic(Info(4, 0, 1, 0));  // no LEDs: nothing to write, nothing breaks
  // Growing from 0 gives LEDs that all read zero.
  state.Resize(2);
  EXPECT_EQ(state.Snapshot(), (std::vector<LedColor>{{}, {}}));
}

TEST(StepBreathing, ColourMovesOnWhenTheCurveWraps) {
  struct Case {
    const char* what;
    uint8_t fx, multiColor, counter, colour;
    uint8_t expectCounter, expectColour;
    Rgb rgb;
    uint8_t level;
  };
  const Rgb single{10, 20, 30};
  const auto& wheel = ColourWheel();
  // Moving forward past 127 wraps to 0, and moving back onto 0 also does; either one moves the
  // colour on by 16, from 32 to 48 in the second case. Wrapping back from 0 to 127 leaves the
  // colour alone. 176 + 16 keeps 192, which draws wheel[0] via the repeated tail. Past 192 the
  // colour starts over at 0. At 63 the level is 255 × 255 >> 8 = 254.
  const Case cases[] = {
      {"forward wrap", 1, 1, 127, 0, 0, 16, wheel[16], 0},
      {"backward reaches 0", 0, 1, 1, 32, 0, 48, wheel[48], 0},
      {"backward wraps to top, no colour change", 0, 1, 0, 32, 127, 32, wheel[32], 0},
      {"176 + 16 stays at 192", 1, 1, 127, 176, 0, 192, wheel[0], 0},
      {"192 + 16 starts over", 1, 1, 127, 192, 0, 0, wheel[0], 0},
      {"mid curve at brightness 4", 1, 1, 62, 16, 63, 16, wheel[16], 254},
      {"single colour", 1, 0, 40, 16, 41, 16, single, 119 * 255 >> 8},
  };
  for (const Case& c : cases) {
    LightingState state(4);
    state.stepCounter = c.counter;
    state.colourIndex = c.colour;
    // Brightness 4 (scale 255), so the expected level is the curve value after the step, scaled.
    state.StepBreathing(Info(4, 0, c.fx, c.multiColor, single));
    EXPECT_EQ(state.stepCounter, c.expectCounter) << c.what;
    EXPECT_EQ(state.colourIndex, c.expectColour) << c.what;
    ExpectFrame(state, Led(c.rgb, c.level));
  }
}

TEST(StepBreathing, LevelFollowsBrightnessScale) {
  LightingState state(2);
  // Brightness 2 gives scale 135, so the level is 119 × 135 >> 8 = 62.
  state.stepCounter = 40;  // -> 41: curve 119
  state.StepBreathing(Info(2, 0, 1, 1));
  ExpectFrame(state, Led(ColourWheel()[0], 119 * 135 >> 8));
}

TEST(StepFourColorBreathing, CyclesThroughTheFourColours) {
  const auto& four = FourColourTable();
  EXPECT_EQ(four[0], (Rgb{0, 255, 180}));
  EXPECT_EQ(four[3], (Rgb{255, 0, 0}));
  struct Case {
    uint8_t counter, colour, expectColour;
  };
  // A wrap moves to the next of the four colours, and 3 goes back to 0. A colour index left over
  // from another effect, such as 16, is reset to 0 even without a wrap.
  const Case cases[] = {
      {127, 0, 1}, {127, 2, 3}, {127, 3, 0},
      {10, 2, 2},  {10, 16, 0},  // left over from the wheel breathing: must not index past the
                                 // table
  };
  for (const Case& c : cases) {
    LightingState state(3);
    state.stepCounter = c.counter;
    state.colourIndex = c.colour;
    state.StepFourColorBreathing(Info(4, 0, 1, 1));
    EXPECT_EQ(state.colourIndex, c.expectColour) << int{c.colour};
    // The level is read from the counter after the step, at brightness 4.
    const uint8_t level = static_cast<uint8_t>(BreathingCurve()[state.stepCounter] * 255 >> 8);
    ExpectFrame(state, Led(four[c.expectColour], level));
  }
}

TEST(StepStaticAndOff, FillEveryLed) {
  LightingState state(5);
  // Brightness 1 gives level 80 in the record's own colour.
  state.StepStatic(Info(1, 0, 0, 1, {200, 100, 50}));  // the single colour even with MultiColor
  ExpectFrame(state, {200, 100, 50, 80});
  state.StepOff();
  ExpectFrame(state, LedColor{});
}

// The custom mode's colours are the user's, per key: its step sets only the
// level, whatever the record's own colour.
TEST(StepCustom, KeepsEveryColourAndSetsTheLevel) {
  LightingState state(3);
  const LedColor painted[] = {{1, 2, 3, 0}, {250, 0, 7, 255}, {0, 0, 0, 9}};
  for (int i = 0; i < 3; ++i) state.SetLed(i, painted[i]);
  // The 99, 99, 99 colour must not appear anywhere; brightness 2 gives every LED alpha 135, even
  // the one painted black.
  StepCustom(state, Info(2, 0, 0, 0, {99, 99, 99}));
  for (int i = 0; i < 3; ++i) {
    LedColor expected = painted[i];
    expected.alpha = 135;
    EXPECT_EQ(state.GetLed(i), expected) << "LED " << i;
  }
}

// A strip of LEDs is one row with an LED a column: the column wave runs
// along it, seven wheel entries (or wave steps) from LED to LED, and leaves
// what is not on the strip alone.
TEST(StepColumnWave, RunsAlongAStripOfLeds) {
  const uint8_t cells[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Twelve columns of one row, each cell holding the LED of its own index.
  const LedGrid strip{cells, 12, 1};
  struct Case {
    const char* name;
    uint8_t fx;
    uint8_t multi;
    int first;  // the wheel entry or wave step of LED 0 after one step from 0
  };
  const Case cases[] = {
      {"forward, wheel", 1, 1, 2},
      {"backward, wheel (the counter wraps to 191)", 0, 1, 0},
      {"forward, single colour", 1, 0, 2},
      {"backward, single colour (the counter wraps to 95)", 0, 0, 0},
  };
  const Rgb single{10, 20, 30};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 13 LEDs with only 12 on the strip, so LED 12 must keep the 9, 9, 9, 9 it was filled with.
    LightingState state(13);
    state.SetAll({9, 9, 9, 9});
    StepColumnWave(state, Info(4, 0, c.fx, c.multi, single), strip);
    for (int led = 0; led < 12; ++led) {
      // LED i reads entry first + 7i, taken modulo 192 on the wheel or modulo 96 on the wave
      // curve; for example, forward on the wheel LED 11 reads 2 + 77 = 79.
      const LedColor expected =
          c.multi != 0
              ? Led(ColourWheel()[static_cast<size_t>((c.first + 7 * led) % 192)], 255)
              : Led(single,
                    static_cast<uint8_t>(
                        WaveCurve96()[static_cast<size_t>((c.first + 7 * led) % 96)] * 255 >> 8));
      EXPECT_EQ(state.GetLed(led), expected) << "LED " << led;
    }
    EXPECT_EQ(state.GetLed(12), (LedColor{9, 9, 9, 9}));
  }
}

// A grid is column after column: the row wave lights each row of the
// device's own grid (here 3 columns of 2 rows, one cell without an LED) and
// nothing else.
TEST(StepRowWave, LightsTheRowsOfTheGrid) {
  // Column-major: column 0 holds LEDs 0 and 3, column 1 holds LED 1 and an empty cell, and column
  // 2 holds LEDs 2 and 4. LED 5 is in no cell.
  const uint8_t cells[] = {0, 3, /**/ 1, kNoLed, /**/ 2, 4};
  const LedGrid grid{cells, 3, 2};
  LightingState state(6);
  const LedColor marker{9, 9, 9, 9};
  state.SetAll(marker);
  // Brightness 3 gives 195. Row 0 reads wheel[2] and row 1 reads wheel[26], 24 entries further on.
  StepRowWave(state, Info(3, 0, 1, 0), grid);
  const LedColor row0 = Led(ColourWheel()[2], 195);
  const LedColor row1 = Led(ColourWheel()[26], 195);
  const LedColor expected[] = {row0, row0, row0, row1, row1, marker};
  for (int led = 0; led < 6; ++led) EXPECT_EQ(state.GetLed(led), expected[led]) << "LED " << led;
}

TEST(StepSpectrum, WalksTheWheelBothWays) {
  LightingState state(2);
  state.stepCounter = 191;
  // Forward from 191 wraps to 0. The next, backward call wraps from 0 back to 191.
  state.StepSpectrum(Info(3, 0, 1, 0));
  EXPECT_EQ(state.stepCounter, 0);
  ExpectFrame(state, Led(ColourWheel()[0], 195));
  state.StepSpectrum(Info(3, 0, 0, 0));
  EXPECT_EQ(state.stepCounter, 191);
  ExpectFrame(state, Led(ColourWheel()[191], 195));
}

TEST(StepBlink, TogglesOncePerSpeedPeriod) {
  // (speed, period): the blink runs on the millisecond clock, not on ticks.
  const std::pair<uint8_t, uint32_t> speeds[] = {{4, 1400}, {0, 5600}, {9, 1400}};
  for (const auto& [speed, period] : speeds) {
    LightingState state(2);
    const LightInfoRecord info = Info(4, speed, 1, 1);
    // The state starts with blinkOn 0 and its period counted from time 0, so one millisecond short
    // of the period nothing toggles and the frame reads zero.
    state.StepBlink(info, period - 1);
    EXPECT_EQ(state.blinkOn, 0) << int{speed};
    ExpectFrame(state, LedColor{});
    state.StepBlink(info, period);
    EXPECT_EQ(state.blinkOn, 1) << int{speed};
    // Each toggle moves the wheel colour on by 16, to 16 and then 32, whether it turns on or off.
    EXPECT_EQ(state.stepCounter, 16);
    ExpectFrame(state, Led(ColourWheel()[16], 255));
    state.StepBlink(info, 2 * period - 1);
    EXPECT_EQ(state.blinkOn, 1) << int{speed};
    state.StepBlink(info, 2 * period);
    EXPECT_EQ(state.blinkOn, 0) << int{speed};
    EXPECT_EQ(state.stepCounter, 32);
    ExpectFrame(state, LedColor{});
  }
}

TEST(StepBlink, ColourWrapsAndClockWrapsAround) {
  LightingState state(2);
  state.stepCounter = 176;
  // The elapsed time is taken with unsigned wrap: at 1400 - 256 it is 256 + 1144 = 1400, and one
  // millisecond earlier it is 1399.
  state.blinkTick = 0xFFFFFF00u;  // the clock passes 2^32 during this period
  state.StepBlink(Info(0, 4, 1, 0, {1, 2, 3}), 1400u - 0x100u - 1u);
  EXPECT_EQ(state.blinkOn, 0);
  state.StepBlink(Info(0, 4, 1, 0, {1, 2, 3}), 1400 - 0x100u);
  EXPECT_EQ(state.blinkOn, 1);
  EXPECT_EQ(state.stepCounter, 0);  // 192 is past the wheel
  // Brightness 0 gives level 30; multiColor 0 keeps the record's own colour.
  ExpectFrame(state, {1, 2, 3, 30});
}

TEST(StepFourColorBlink, StepsThroughTheFourColours) {
  const auto& four = FourColourTable();
  LightingState state(2);
  state.stepCounter = 100;  // left over from another effect
  const LightInfoRecord info = Info(4, 4, 1, 1);
  // At time 0 no period has passed, so the frame stays dark, but the leftover counter 100 is
  // already reset to 0.
  state.StepFourColorBlink(info, 0);
  EXPECT_EQ(state.stepCounter, 0);
  ExpectFrame(state, LedColor{});
  state.StepFourColorBlink(info, 1400);
  ExpectFrame(state, Led(four[1], 255));
  // A counter at the last of the four colours goes back to 0 at the next toggle.
  state.stepCounter = 3;
  state.StepFourColorBlink(info, 2800);
  EXPECT_EQ(state.stepCounter, 0);
  ExpectFrame(state, LedColor{});
  state.StepFourColorBlink(info, 4200);
  ExpectFrame(state, Led(four[1], 255));
}

TEST(FadeLevel, StepsDependOnTheLevelBand) {
  // Bands: 128 and above lose 40, 64 to 127 lose 30, 32 to 63 lose 10, 17 to 31 lose 8, and 1 to
  // 16 lose 1. Zero stays 0.
  const std::pair<uint8_t, uint8_t> cases[] = {
      {255, 215}, {128, 88}, {127, 97}, {64, 34}, {63, 53}, {32, 22},
      {31, 23},   {17, 9},   {16, 15},  {1, 0},   {0, 0},
  };
  for (const auto& [before, after] : cases) {
    LightingState state;
    state.levels[125] = before;
    state.FadeLevel(125, 7);
    EXPECT_EQ(state.levels[125], after) << int{before};
  }
  LightingState state;
  state.levels.fill(200);
  // Indexes -1 and 126 are outside the 126 levels, so neither call changes anything.
  state.FadeLevel(-1, 7);
  state.FadeLevel(126, 7);
  for (uint8_t level : state.levels) EXPECT_EQ(level, 200);
}

TEST(ShiftRow, RightCarriesSavedByteInLeftSavesColumnZero) {
  LightingState state;
  for (size_t i = 0; i < kRowColumns; ++i) state.row[i] = static_cast<uint8_t>(i + 1);
  state.savedRowByte = 99;
  // A right shift puts the saved byte into column 0 and drops the last column, leaving the saved
  // byte as it was.
  state.ShiftRow(true);
  EXPECT_EQ(state.row[0], 99);
  for (size_t i = 1; i < kRowColumns; ++i) EXPECT_EQ(state.row[i], i) << i;
  EXPECT_EQ(state.savedRowByte, 99);

  for (size_t i = 0; i < kRowColumns; ++i) state.row[i] = static_cast<uint8_t>(i + 1);
  // A left shift saves column 0 into the saved byte and moves every column down by one; the last
  // column keeps its value.
  state.ShiftRow(false);
  EXPECT_EQ(state.savedRowByte, 1);
  for (size_t i = 0; i + 1 < kRowColumns; ++i) EXPECT_EQ(state.row[i], i + 2) << i;
  EXPECT_EQ(state.row[22], 23);
}

TEST(LevelsAndRow, SeedFromFirstNineColumnsAndClear) {
  LightingState state;
  state.row[0] = 1;
  state.row[8] = 7;
  state.row[9] = 1;
  state.levels[4] = 3;
  // Each nonzero column among 0 to 8 sets the level at the same index to 255. A zero column leaves
  // its level alone (4 keeps 3), and column 9 is not read.
  state.SeedLevelsFromRow();
  EXPECT_EQ(state.levels[0], 255);
  EXPECT_EQ(state.levels[4], 3);
  EXPECT_EQ(state.levels[8], 255);
  EXPECT_EQ(state.levels[9], 0);
  state.ClearLevels();
  for (uint8_t level : state.levels) EXPECT_EQ(level, 0);
  for (uint8_t column : state.row) EXPECT_EQ(column, 0);
}

TEST(KeyboardEffectThreshold, ModesAndSpeeds) {
  struct Case {
    int mode, speed, expected;
  };
  // Speeds outside 0 to 4 are held to them: 200 acts as 4 and -3 as 0. Modes without a threshold,
  // including negative ones and 255, give 0.
  const Case cases[] = {
      {1, 0, 5},   {1, 4, 1},   {12, 2, 3}, {18, 1, 4},  {20, 0, 5}, {22, 3, 2},  {24, 4, 1},
      {13, 0, 10}, {13, 4, 2},  {16, 2, 6}, {23, 0, 28}, {25, 4, 7}, {26, 1, 23}, {27, 2, 18},
      {29, 3, 13}, {30, 0, 28}, {30, 9, 7}, {5, 200, 1}, {5, -3, 5}, {0, 0, 0},   {19, 2, 0},
      {21, 2, 0},  {28, 0, 0},  {31, 0, 0}, {255, 4, 0}, {-1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyboardEffectThreshold(c.mode, c.speed), c.expected) << c.mode << "/" << c.speed;
  }
}

TEST(LightingState, FrameReadWhileStepsRun) {
  // The page reads the frame on the UI thread while the lighting thread
  // steps. Each entry must be one whole step's value (run under TSan too).
  LightingState state(126);
  std::atomic<bool> stop{false};
  std::thread lighting([&] {
    const LightInfoRecord info = Info(4, 0, 1, 1);
    while (!stop.load()) state.StepSpectrum(info);
  });
  for (int pass = 0; pass < 200; ++pass) {
    for (const LedColor& led : state.Snapshot()) {
      // Zero means the lighting thread has not yet stepped that LED.
      if (led == LedColor{}) continue;  // before the first step
      ASSERT_EQ(led.alpha, 255);
      bool onWheel = false;
      for (const Rgb& rgb : ColourWheel()) onWheel = onWheel || Led(rgb, 255) == led;
      ASSERT_TRUE(onWheel);
    }
  }
  // The thread is stopped and joined before the state goes out of scope.
  stop = true;
  lighting.join();
}

}  // namespace
}  // namespace orvik::devices
