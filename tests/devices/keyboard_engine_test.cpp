// The keyboard's lighting engine: frames of every effect mode worked out by
// hand from the effects' rules, direction and speed, the key-press effects,
// the modes that hand the pass to the effect-list player, custom colour
// groups, and input that would otherwise read past a table or freeze a key.
#include "devices/keyboard_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "devices/lighting_tables.h"

namespace orvik::devices {
namespace {

using settings::LedEffectStep;

// The colour every single-colour case hands to `Info` by default, so a single-colour frame can be
// told apart from one taken from the wheel.
constexpr Rgb kSingle{10, 20, 30};
constexpr LedColor kMarker{9, 9, 9, 9};  // what a step must leave alone

// Builds a `LightInfoRecord` from only the fields the tests vary: colour defaults to `kSingle` and
// speed to 0. `zzccLedMode` keeps its default, so cases that need it set it afterwards. The light
// byte picks the scale: the expectations show 1 giving 80, 2 giving 135, 3 giving 195 and 4 giving
// 255.
LightInfoRecord Info(uint8_t light, uint8_t fx, uint8_t multiColor, Rgb colour = kSingle,
                     uint8_t speed = 0) {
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

// Packs an RGB and a level into the four-byte `LedColor` that `GetLed` returns. Callers pass an
// int (often an `S` result), which is cast to `uint8_t` here.
LedColor Led(const Rgb& rgb, int level) {
  return {rgb.r, rgb.g, rgb.b, static_cast<uint8_t>(level)};
}
// Returns a reference into the engine's colour wheel, so expectations follow the table itself
// rather than copies of its bytes. Indexes must lie inside the wheel.
const Rgb& W(int index) {
  return ColourWheel()[static_cast<size_t>(index)];
}
// Reads the breathing curve by index, used where an expected level is one of its entries.
int B(int index) {
  return BreathingCurve()[static_cast<size_t>(index)];
}
// Mirrors the engine's scaling by a light's scale, which rounds down: S(53, 135) = 7155 >> 8 = 27,
// and even S(255, 255) = 65025 >> 8 = 254. Expected levels are therefore written as S(level,
// scale) rather than as the level itself.
int S(int level, int scale) {
  return level * scale >> 8;
}
// Exchanges red and blue, for the ring mode whose wheel colours come out with those two bytes
// swapped.
Rgb Swapped(const Rgb& rgb) {
  return {rgb.b, rgb.g, rgb.r};
}

// A keyboard's frame and the engine over it.
struct Keyboard {
  // The default frame is exactly the keyboard's LEDs. A test passes 256 to get a frame longer than
  // the keyboard, so the LEDs past it can be checked to stay dark.
  explicit Keyboard(int leds = kMaxLevelLeds) : state(leds) {}
  LightingState state;
  // `state` is declared before `engine` and `player`, so the language constructs it first and both
  // bind to a live frame. Reordering these members would hand them an unconstructed state.
  KeyboardEngine engine{state};
  // Handed to `Pass`, which plays the effect list through it in the modes that give the pass away.
  EffectListPlayer player{state};  // the driver's
  // Fills every LED with `kMarker`, so any LED later still equal to the marker proves the step
  // never wrote it.
  void Mark() { state.SetAll(kMarker); }
};

// Averages the matrix column of every entry that maps to a valid key cell, skipping empty markers.
// It returns -1 when no entry is valid. Integer division truncates, so columns 0, 1 and 1 average
// to 0.
int MeanColumn(const uint8_t* leds, size_t count) {
  int sum = 0;
  int n = 0;
  for (size_t i = 0; i < count; ++i) {
    const MatrixCell cell = KeyCell(leds[i]);
    if (!cell.Valid()) continue;
    sum += cell.column;
    ++n;
  }
  return n == 0 ? -1 : sum / n;
}

// ------------------------------------------------------------------- tables

TEST(KeyboardEngineTables, PathsRingsAndCurves) {
  // The first 27 path entries are listed by hand and entry 106 is pinned. From entry 107 on the
  // path holds only non-key filler.
  const auto& path = KeyPath();
  const uint8_t start[] = {15, 14, 13, 12, 11, 10, 9,   8,   7,   6,   5,   4,   3,  2,
                           1,  0,  21, 42, 63, 84, 105, 106, 107, 108, 109, 125, 110};
  for (size_t i = 0; i < std::size(start); ++i) EXPECT_EQ(path[i], start[i]) << i;
  EXPECT_EQ(path[106], 77);
  std::set<int> onPath;
  for (size_t i = 0; i < path.size(); ++i) {
    // Entries 0 to 106 must each be a distinct key: `insert().second` is false on a repeat, which
    // fails the check.
    if (i >= 107) {
      EXPECT_FALSE(IsKeyLed(path[i])) << i;
      continue;
    }
    EXPECT_TRUE(onPath.insert(path[i]).second) << "key " << int{path[i]} << " twice";
  }
  // The keys the path leaves out: the keyless positions, the extra
  // international keys and the macro keys.
  std::set<int> off;
  // `FilterPathLed` must accept exactly the keys the path visits and reject every other LED below
  // `kMaxLevelLeds`.
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    if (!onPath.count(k)) off.insert(k);
    EXPECT_EQ(FilterPathLed(k), onPath.count(k) == 1) << k;
  }
  EXPECT_EQ(off, (std::set<int>{16, 17, 18, 19, 20, 79, 80, 81, 82, 83, 100, 101, 103, 104, 120,
                                121, 122, 123, 124}));
  // Values past the keyboard and a negative value are rejected too, not just keys left off the
  // path.
  EXPECT_FALSE(FilterPathLed(126));
  EXPECT_FALSE(FilterPathLed(255));
  EXPECT_FALSE(FilterPathLed(-1));

  // Checks a sample of snake entries. Entries 66 and 80 hold 126, so non-key placeholders can sit
  // inside the path, and from entry 110 on there are no keys.
  const auto& snake = SnakePath();
  const std::pair<int, int> snakeAt[] = {{0, 0},    {16, 17},  {20, 41},  {61, 119},
                                         {66, 126}, {67, 74},  {79, 84},  {80, 126},
                                         {95, 99},  {96, 118}, {109, 105}};
  for (const auto& [i, led] : snakeAt) EXPECT_EQ(snake[static_cast<size_t>(i)], led) << i;
  for (size_t i = 110; i < snake.size(); ++i) EXPECT_FALSE(IsKeyLed(snake[i])) << i;

  // Ring 0 starts at key 50, and ring 10 is made only of non-key entries.
  EXPECT_EQ(Rings()[0][0], 50);
  EXPECT_FALSE(IsKeyLed(Rings()[0][1]));
  EXPECT_EQ(Rings()[9][3], 21);
  EXPECT_FALSE(IsKeyLed(Rings()[6][10]));  // the ring's 126
  for (uint8_t led : Rings()[10]) EXPECT_FALSE(IsKeyLed(led));

  // The curve rises from 10 to a 255 plateau at entries 47 and 48, falls back to 10 at entry 95,
  // and is zero from 96 on.
  const auto& w240 = WaveCurve240();
  EXPECT_EQ(w240[0], 10);
  EXPECT_EQ(w240[12], 61);
  EXPECT_EQ(w240[13], 65);
  EXPECT_EQ(w240[47], 255);
  EXPECT_EQ(w240[48], 255);
  EXPECT_EQ(w240[95], 10);
  for (size_t i = 96; i < w240.size(); ++i) EXPECT_EQ(w240[i], 0) << i;
  // This curve peaks at entries 24 and 25, never rises between entry 25 and entry 88, and is zero
  // from 89 on.
  const auto& c2 = BreathingCurve2();
  EXPECT_EQ(c2[0], 0);
  EXPECT_EQ(c2[9], 84);
  EXPECT_EQ(c2[24], 255);
  EXPECT_EQ(c2[25], 255);
  EXPECT_EQ(c2[26], 248);
  EXPECT_EQ(c2[88], 0);
  for (size_t i = 25; i + 1 < 89; ++i) EXPECT_GE(c2[i], c2[i + 1]) << i;
  for (size_t i = 89; i < c2.size(); ++i) EXPECT_EQ(c2[i], 0) << i;
}

// The tables that are ours to fill must show something moving across the
// keys that are there.
TEST(KeyboardEngineTables, OurFramesSweepAcrossTheKeys) {
  // Counts the key LEDs in one table row and requires every other entry to be one of the two empty
  // markers. Each key must also map to a valid matrix cell.
  auto onlyKeysOrNone = [](const uint8_t* leds, size_t n) {
    int keys = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!IsKeyLed(leds[i])) {
        EXPECT_TRUE(leds[i] == kNoLed || leds[i] == kNoTableLed) << int{leds[i]};
        continue;
      }
      EXPECT_TRUE(KeyCell(leds[i]).Valid()) << int{leds[i]};
      ++keys;
    }
    return keys;
  };
  const auto& sweep = SweepFrames();
  int last = -1;
  // In the first half of the sweep the mean column may not fall, and in the second half it may not
  // rise. The frame at the half is not compared with its predecessor because the direction turns
  // there.
  for (int f = 0; f < kSweepFrames; ++f) {
    const auto& frame = sweep[static_cast<size_t>(f)];
    EXPECT_GT(onlyKeysOrNone(frame.data(), frame.size()), 0) << f;
    const int mean = MeanColumn(frame.data(), frame.size());
    if (f > 0 && f != kSweepFrames / 2) {
      if (f < kSweepFrames / 2)
        EXPECT_GE(mean, last) << f;
      else
        EXPECT_LE(mean, last) << f;
    }
    last = mean;
  }
  // The sweep starts at the left edge (mean column at most 1), reaches column 21 or further just
  // before turning, and ends back at the left.
  EXPECT_LE(MeanColumn(sweep[0].data(), kSweepLeds), 1);
  EXPECT_GE(MeanColumn(sweep[kSweepFrames / 2 - 1].data(), kSweepLeds), 21);
  EXPECT_LE(MeanColumn(sweep[kSweepFrames - 1].data(), kSweepLeds), 1);

  last = -1;
  // Every rain frame lights at least three keys. Its mean column never moves left, starting at
  // column 2 or less and ending at 19 or more.
  for (const auto& frame : RainFrames()) {
    EXPECT_GE(onlyKeysOrNone(frame.data(), frame.size()), 3);
    const int mean = MeanColumn(frame.data(), frame.size());
    EXPECT_GE(mean, last);
    last = mean;
  }
  EXPECT_LE(MeanColumn(RainFrames()[0].data(), kRainLeds), 2);
  EXPECT_GE(last, 19);
  // The first light of each pair must move strictly right and the second strictly left. `left`
  // starts at -1 and `right` at `kMatrixColumns` so the first key of each passes.
  int left = -1;
  int right = kMatrixColumns;
  bool passes52 = false;
  for (const auto& pair : PairTable()) {
    onlyKeysOrNone(pair.data(), pair.size());
    if (IsKeyLed(pair[0])) {
      EXPECT_GT(KeyCell(pair[0]).column, left);
      left = KeyCell(pair[0]).column;
    }
    if (IsKeyLed(pair[1])) {
      EXPECT_LT(KeyCell(pair[1]).column, right);
      right = KeyCell(pair[1]).column;
    }
    passes52 = passes52 || pair[0] == 52 || pair[1] == 52;
  }
  EXPECT_TRUE(passes52);  // the show waits for key 52 to fade

  // Every column-table entry's level must be even and inside the second breathing curve. Every key
  // entry must sit in the column its own cell names.
  std::multiset<int> inColumns;
  for (int c = 0; c < kMatrixColumns; ++c) {
    for (int j = 0; j < kColumnEntries; ++j) {
      const uint8_t led = ColumnTable()[static_cast<size_t>(c)][static_cast<size_t>(j)];
      const uint8_t level = ColumnLevels()[static_cast<size_t>(c)][static_cast<size_t>(j)];
      EXPECT_LT(level, kBreathing2Steps);
      EXPECT_EQ(level % 2, 0);
      if (!IsKeyLed(led)) continue;
      EXPECT_EQ(KeyCell(led).column, c);
      inColumns.insert(led);
    }
  }
  // Each key with a valid cell must appear in the column table exactly once, and no other LED at
  // all.
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    EXPECT_EQ(inColumns.count(k), KeyCell(k).Valid() ? 1u : 0u) << k;
  }
  // Shuffle entries are indexes into the key path, and each must land on a key.
  for (uint8_t pick : SparkleShuffle()) EXPECT_TRUE(IsKeyLed(KeyPath()[pick])) << int{pick};
}

// ------------------------------------------------------------ frames by mode

struct FrameCase {
  // `mode` goes to `RunStep` and `steps` counts its calls. `expected` lists only the LEDs checked,
  // and `alsoCheck` optionally inspects state after the steps.
  const char* name;
  uint8_t mode;
  LightInfoRecord info;
  std::function<void(Keyboard&)> prepare;
  int steps;
  std::vector<std::pair<int, LedColor>> expected;  // LED -> what it shows
  std::function<void(const Keyboard&)> alsoCheck = nullptr;
};

std::vector<FrameCase> FrameCases() {
  // Makes a `prepare` that marks the frame and sets the step counter, so a case starts
  // mid-animation. An expected `marker` then shows the mode skips that LED.
  auto counter = [](int value) {
    return [value](Keyboard& k) {
      k.Mark();
      k.state.stepCounter = static_cast<uint8_t>(value);
    };
  };
  // Makes a `prepare` that runs the mode's own start, leaving whatever initial state `StartMode`
  // sets up unmarked.
  auto start = [](uint8_t mode) { return [mode](Keyboard& k) { k.engine.StartMode(mode); }; };
  const LedColor marker = kMarker;
  // In the backward fine-column case, fx 0 turns the counter from 0 round to 239. Light 2 gives
  // the 135 scale, so a level of 53 shows as S(53, 135) = 27.
  return {
      {"1 column wave, wheel",
       1,
       Info(4, 1, 1),
       counter(10),
       1,
       {{120, Led(W(12), 255)}, {0, Led(W(26), 255)}, {41, Led(W(166), 255)}}},
      {"2 fine columns, wheel, wraps",
       2,
       Info(4, 1, 1),
       counter(190),
       1,
       {{120, Led(W(191), 255)}, {21, Led(W(1), 255)}, {41, Led(W(43), 255)}}},
      {"2 fine columns, single, backward from 0",
       2,
       Info(2, 0, 0),
       counter(0),
       1,
       {{120, Led(kSingle, 0)}, {21, Led(kSingle, S(53, 135))}, {0, Led(kSingle, S(99, 135))}},
       [](const Keyboard& k) { EXPECT_EQ(k.state.stepCounter, 239); }},
      {"3 path wave, wheel",
       3,
       Info(4, 1, 1),
       counter(0),
       1,
       {{15, Led(W(1), 255)},
        {14, Led(W(6), 255)},
        {77, Led(W(147), 255)},
        {16, marker},
        {120, marker}}},
      {"3 path wave, single, backward",
       3,
       Info(4, 0, 0),
       counter(0),
       1,
       {{15, Led(kSingle, S(22, 255))}, {14, Led(kSingle, S(33, 255))}}},
      {"4 spectrum", 4, Info(3, 1, 0), counter(5), 1, {{0, Led(W(6), 195)}, {125, Led(W(6), 195)}}},
      {"5 breathing by column, wheel",
       5,
       Info(4, 1, 1),
       counter(40),
       1,
       {{120, Led(W(0), S(119, 255))},
        {0, Led(W(14), S(119, 255))},
        {41, Led(W(154), S(119, 255))}}},
      {"5 breathing by column, single, curve wraps",
       5,
       Info(4, 1, 0),
       counter(127),
       1,
       {{0, Led(kSingle, 0)}}},
      {"6 static rings, wheel with red and blue exchanged",
       6,
       Info(4, 1, 1),
       start(6),
       1,
       {{50, {0, 1, 255, 255}},
        {29, Led(Swapped(W(14)), 255)},
        {0, Led(Swapped(W(126)), 255)},
        {38, {}}},
       [](const Keyboard& k) { EXPECT_EQ(k.state.rowMarker, 1); }},
      {"6 static rings, single",
       6,
       Info(1, 1, 0),
       start(6),
       2,
       {{50, Led(kSingle, 80)}, {21, Led(kSingle, 80)}},
       [](const Keyboard& k) { EXPECT_EQ(k.state.rowMarker, 3); }},
      {"7 press fade: rising, falling, out",
       7,
       Info(4, 1, 1),
       [](Keyboard& k) {
         // The press states run 1 rising, 2 falling, 0 idle. A rising level climbs by 15 (100 to
         // 115) and a falling one drops by 5 (7 to 2, and 5 to 0).
         k.engine.pressState[64] = 1;
         k.state.levels[64] = 100;
         k.state.hues[64] = 10;
         k.engine.pressState[65] = 2;
         k.state.levels[65] = 7;
         k.engine.pressState[66] = 2;
         k.state.levels[66] = 5;
         // Stays idle (press state 0), so its level of 77 is shown unchanged.
         k.state.levels[67] = 77;  // idle: keeps its level
       },
       1,
       {{64, Led(W(10), S(115, 255))},
        {65, Led(W(0), S(2, 255))},
        {66, Led(W(0), 0)},
        {67, Led(W(0), S(77, 255))}}},
      {"8 ripple spreads from the pressed key",
       8,
       Info(4, 1, 0),
       [](Keyboard& k) { k.engine.PressPlanes(50, kKeyPress); },
       2,
       {{50, Led(kSingle, S(175, 255))},
        {29, Led(kSingle, S(215, 255))},
        {49, Led(kSingle, S(215, 255))},
        {51, Led(kSingle, S(215, 255))},
        {71, Led(kSingle, S(215, 255))},
        {30, Led(kSingle, 0)}}},
      {"9 single line slides left and right",
       9,
       Info(4, 1, 0),
       [](Keyboard& k) { k.engine.PressPlanes(50, kKeyPress); },
       2,
       {{50, Led(kSingle, S(175, 255))},
        {49, Led(kSingle, S(215, 255))},
        {51, Led(kSingle, S(215, 255))},
        {29, Led(kSingle, 0)},
        {71, Led(kSingle, 0)}}},
      {"11 hue flow",
       11,
       Info(4, 1, 0),
       start(11),
       1,
       {{0, Led(W(34), 255)}, {5, Led(W(7), 255)}, {63, Led(W(0), 255)}}},
      {"12 row wave, wheel",
       12,
       Info(4, 1, 1),
       counter(0),
       1,
       {{0, Led(W(2), 255)}, {21, Led(W(26), 255)}, {105, Led(W(122), 255)}}},
      {"12 row wave, wheel colours even when single, backward",
       12,
       Info(4, 0, 0),
       counter(0),
       1,
       {{0, Led(W(0), 255)}, {21, Led(W(24), 255)}}},
      {"13 centre wave reaches the bottom of column 9",
       13,
       Info(4, 1, 0),
       start(13),
       5,
       {{109, Led(kSingle, S(215, 255))}, {50, Led(kSingle, 0)}}},
      {"14 show: the rain's first frame",
       14,
       Info(4, 1, 0),
       start(14),
       1,
       {{21, Led(kSingle, S(215, 255))},
        {43, Led(kSingle, S(215, 255))},
        {64, Led(kSingle, S(215, 255))},
        {85, Led(kSingle, S(215, 255))},
        {22, Led(kSingle, 0)}},
       [](const Keyboard& k) { EXPECT_EQ(k.state.stepCounter, 1); }},
      {"15 random breathing from the column levels",
       15,
       Info(4, 1, 0),
       start(15),
       1,
       {{0, Led(kSingle, S(175, 255))}, {120, {}}},
       [](const Keyboard& k) { EXPECT_EQ(k.state.levels[0], 18); }},
      {"16 corner wave leaves the top left corner",
       16,
       Info(4, 1, 0),
       start(16),
       2,
       {{0, Led(kSingle, S(215, 255))}, {21, Led(kSingle, S(215, 255))}, {22, Led(kSingle, 0)}}},
      {"17 preset 0 shows wheel entry 174",
       17,
       Info(2, 1, 0),
       counter(0),
       1,
       {{0, Led(W(174), 135)}, {125, Led(W(174), 135)}}},
      {"17 preset 2 shows wheel entry 70",
       17,
       [] {
         // `zzccLedMode` is the one field `Info` leaves alone. Setting it to 2 selects another
         // preset colour than the default's wheel entry 174.
         LightInfoRecord info = Info(4, 1, 0);
         info.zzccLedMode = 2;
         return info;
       }(),
       counter(0),
       1,
       {{64, Led(W(70), 255)}}},
      {"18 rings on the path",
       18,
       Info(4, 1, 0),
       counter(0),
       1,
       {{50, Led(W(8), 255)}, {29, Led(W(15), 255)}, {113, Led(W(50), 255)}, {38, marker}}},
      {"20 custom keeps the colours",
       20,
       Info(2, 1, 0),
       [](Keyboard& k) {
         // The colour is set with level 0. Mode 20 keeps the stored RGB and only applies the 135
         // level of light 2.
         k.state.SetLed(7, {1, 2, 3, 0});
       },
       1,
       {{7, {1, 2, 3, 135}}}},
      {"22 four-colour breathing",
       22,
       Info(4, 1, 0),
       counter(127),
       1,
       {{0, Led(FourColourTable()[1], 0)}}},
      {"23 four-colour blink on",
       23,
       Info(4, 1, 0, kSingle, 4),
       counter(0),
       1,
       {{0, Led(FourColourTable()[1], 255)}}},
      {"24 off", 24, Info(4, 1, 0), counter(0), 1, {{0, {}}, {125, {}}}},
      {"25 blink on", 25, Info(4, 1, 1, kSingle, 4), counter(0), 1, {{0, Led(W(16), 255)}}},
      {"26 snake forward lights its head",
       26,
       Info(4, 1, 0),
       counter(0),
       1,
       {{0, Led(kSingle, S(214, 255))}},
       [](const Keyboard& k) { EXPECT_EQ(k.state.stepCounter, 1); }},
      {"26 snake backward from the start wraps without lighting",
       26,
       Info(4, 0, 0),
       counter(0),
       1,
       {{0, Led(kSingle, 0)}},
       [](const Keyboard& k) { EXPECT_EQ(k.state.stepCounter, 126); }},
      {"26 snake backward lights the entry below",
       26,
       Info(4, 0, 0),
       counter(110),
       1,
       {{105, Led(kSingle, S(214, 255))}},
       [](const Keyboard& k) { EXPECT_EQ(k.state.stepCounter, 109); }},
      {"27 lines, single colour", 27, Info(4, 1, 0), counter(51), 1,
       [] {
         // The expected frame is built from the first sweep frame: each key in it at S(250, 255),
         // with empty markers skipped.
         std::vector<std::pair<int, LedColor>> lit;
         for (uint8_t led : SweepFrames()[0]) {
           if (IsKeyLed(led)) lit.push_back({led, Led(kSingle, S(250, 255))});
         }
         return lit;
       }()},
      {"27 lines, wheel: the line red, the rest moving on", 27, Info(4, 1, 1),
       [](Keyboard& k) {
         // Every hue is 255 except key 64. That key advances from its own hue of 30 to wheel entry
         // 33, while the first sweep frame's keys all expect entry 3.
         k.state.stepCounter = 51;
         k.state.hues.fill(255);
         k.state.hues[64] = 30;
       },
       1,
       [] {
         std::vector<std::pair<int, LedColor>> lit{{64, Led(W(33), 255)}, {62, Led(W(255), 255)}};
         for (uint8_t led : SweepFrames()[0]) {
           if (IsKeyLed(led)) lit.push_back({led, Led(W(3), 255)});
         }
         return lit;
       }()},
      {"29 phase breathing from the column phases",
       29,
       Info(4, 1, 0),
       start(29),
       1,
       {{0, Led(kSingle, 0)},
        {102, Led(kSingle, S(8, 255))},
        {64, Led(kSingle, S(B(76), 255))},
        {120, {}}},
       [](const Keyboard& k) {
         // The start seeds a per-key phase, and one step leaves it at these values. The levels
         // shown follow from the phase through the breathing curve.
         EXPECT_EQ(k.engine.phase[0], 142);
         EXPECT_EQ(k.engine.phase[102], 2);
       }},
      {"30 press fade as mode 7",
       30,
       Info(4, 1, 0),
       [](Keyboard& k) {
         // A rising level of 250 plus the 15 step would pass 255, so it is capped. S(255, 255) =
         // 254 is the expected level.
         k.engine.pressState[64] = 1;
         k.state.levels[64] = 250;
       },
       1,
       {{64, Led(kSingle, S(255, 255))}}},
  };
}

// Each case runs on a fresh keyboard. The time handed to `RunStep` grows by 1400 per step so each
// call sees a later clock, and `SCOPED_TRACE` names the failing case.
TEST(KeyboardEngineModes, FramesFollowEachModesRules) {
  for (const FrameCase& c : FrameCases()) {
    SCOPED_TRACE(c.name);
    Keyboard k;
    if (c.prepare) c.prepare(k);
    for (int i = 0; i < c.steps; ++i) k.engine.RunStep(c.mode, c.info, 1400u * (i + 1));
    for (const auto& [led, colour] : c.expected)
      EXPECT_EQ(k.state.GetLed(led), colour) << "LED " << led;
    if (c.alsoCheck) c.alsoCheck(k);
  }
}

// A copy of the seed replays the engine's random draws, two per pick. The first draw, mod 126,
// indexes the shuffle and then the path; the second, mod 192, is the hue. A key picked twice keeps
// its later hue in the map. Light 2 scales 215 to S(215, 135), and every other LED must be dark.
TEST(KeyboardEngineModes, SparklePicksSixRandomKeysOnThePath) {
  Keyboard k;
  k.engine.StartMode(10);
  const LightInfoRecord info = Info(2, 1, 1);
  k.engine.randomState = 12345;
  uint32_t replay = k.engine.randomState;
  std::map<int, int> hueOf;
  for (int i = 0; i < 6; ++i) {
    const uint32_t pick = NextRandom(replay) % 126;
    const int hue = static_cast<int>(NextRandom(replay) % 192);
    hueOf[KeyPath()[SparkleShuffle()[pick]]] = hue;
  }
  k.engine.StepSparkle(info);
  for (int led = 0; led < kMaxLevelLeds; ++led) {
    const auto it = hueOf.find(led);
    if (it == hueOf.end()) {
      EXPECT_EQ(k.state.GetLed(led).alpha, 0) << led;
    } else {
      EXPECT_EQ(k.state.GetLed(led), Led(W(it->second), S(215, 135))) << led;
    }
  }
}

// The show runs rain, passing pairs, a burst from G and the wait for it to
// fade, then starts over; it never stalls in a phase.
TEST(KeyboardEngineModes, ShowGoesThroughItsPhasesAndStartsOver) {
  // Records each new value of `planeTick` as it changes. It stops at six values or 400 steps, so a
  // phase that stalls shows up as a short list.
  Keyboard k;
  k.engine.StartMode(14);
  const LightInfoRecord info = Info(4, 1, 1);
  std::vector<int> phases{0};
  for (int step = 0; step < 400 && phases.size() < 6; ++step) {
    k.engine.StepShow(info);
    if (k.engine.planeTick != phases.back()) phases.push_back(k.engine.planeTick);
  }
  EXPECT_EQ(phases, (std::vector<int>{0, 1, 2, 3, 4, 0}));
}

// ---------------------------------------------------- direction and speed

TEST(KeyboardEngineModes, DirectionTurnsTheCountersAround) {
  // For each listed mode and every fx and multi-colour pair, one step moves the counter from 10 to
  // 11 when fx is 1 and to 9 when fx is 0. Multi-colour has no effect on direction.
  const uint8_t modes[] = {1, 2, 3, 4, 12, 18, 26, 27};
  for (uint8_t mode : modes) {
    for (uint8_t multi : {0, 1}) {
      for (uint8_t fx : {0, 1}) {
        Keyboard k;
        k.state.stepCounter = 10;
        k.engine.RunStep(mode, Info(4, fx, multi), 0);
        EXPECT_EQ(k.state.stepCounter, fx ? 11 : 9) << int{mode} << " multi " << int{multi};
      }
    }
  }
}

TEST(KeyboardEngineModes, SpeedSetsThePassesBetweenSteps) {
  struct Case {
    uint8_t mode, speed;
    int stepsIn280Passes;
  };
  // A step is counted whenever a pass leaves `ticks` at 0. Mode 26 at speed 0 makes 10 steps, one
  // every 28 passes, and at speed 4 makes 40, one every 7. Mode 1 steps every fifth pass at speed
  // 0 and every pass at speed 4.
  const Case cases[] =
      {
          {26, 0, 10}, {26, 4, 40},  {27, 0, 10},   {29, 4, 40}, {30, 0, 10},
          {30, 4, 40}, {23, 4, 40},  {25, 0, 10},   {1, 0, 56},  {1, 4, 280},
          {13, 0, 28}, {16, 4, 140}, {26, 200, 40},  // a speed byte past the table counts as the
                                                     // fastest
      };
  for (const Case& c : cases) {
    Keyboard k;
    k.engine.StartMode(c.mode);
    int steps = 0;
    int position = 0;
    for (int pass = 0; pass < 280; ++pass) {
      // The clock advances by 16 per pass, and the same speed byte goes both as the argument and
      // inside the record.
      k.engine.Pass(c.mode, c.speed, Info(4, 1, 0, kSingle, c.speed), k.player, {}, 0, position,
                    static_cast<uint32_t>(pass * 16));
      steps += k.engine.ticks == 0 ? 1 : 0;
    }
    EXPECT_EQ(steps, c.stepsIn280Passes) << int{c.mode} << "/" << int{c.speed};
  }
}

// ------------------------------------------------------------------ key events

TEST(KeyboardEngineKeys, PressLightRisesAtOnceAndFallsAfterTheRelease) {
  Keyboard k;
  k.engine.StartMode(7);
  const LightInfoRecord info = Info(4, 1, 0);
  // A key report of the keyboard is a press followed at once by a release.
  k.engine.ReactiveKey(7, 64, kKeyPress);
  k.engine.ReactiveKey(7, 64, kKeyRelease);
  k.engine.StepPressFade(info);
  EXPECT_EQ(k.state.GetLed(64), Led(kSingle, S(250, 255)));
  for (int i = 0; i < 49; ++i) k.engine.StepPressFade(info);
  EXPECT_EQ(k.state.levels[64], 5);
  k.engine.StepPressFade(info);
  EXPECT_EQ(k.state.GetLed(64), Led(kSingle, 0));
  EXPECT_EQ(k.state.GetLed(65), Led(kSingle, 0));

  // Other modes do not light keys; keys and kinds out of range are ignored.
  Keyboard other;
  // Mode 1 ignores key events. Key 126, key -1 and event kind 3 are all rejected even in a press
  // mode, so no level leaves 0.
  other.engine.StartMode(1);
  other.engine.ReactiveKey(1, 64, kKeyPress);
  other.engine.ReactiveKey(7, 126, kKeyPress);
  other.engine.ReactiveKey(7, -1, kKeyPress);
  other.engine.ReactiveKey(7, 64, 3);
  for (uint8_t level : other.state.levels) EXPECT_EQ(level, 0);
}

TEST(KeyboardEngineKeys, RippleRaisesTheNeighboursAndDropsThemOnRelease) {
  struct Case {
    const char* name;
    int key;
    std::map<int, int> pressed;   // level after the press (every other key stays 0)
    std::map<int, int> released;  // after the release
  };
  // A press sets the key to 255 and its neighbours to 150, 90 or 60 by distance, all rising, and
  // marks the key held. On release every lit key turns to falling. Only the key and its four
  // direct neighbours keep a level, dropped to 135, and the others go to 0.
  const Case cases[] = {
      {"middle of the keyboard",
       50,
       {{50, 255},
        {29, 150},
        {71, 150},
        {6, 90},
        {91, 90},
        {49, 150},
        {28, 90},
        {70, 90},
        {51, 150},
        {30, 90},
        {72, 90},
        {48, 60},
        {52, 60}},
       {{50, 255}, {29, 135}, {71, 135}, {49, 135}, {51, 135}}},
      {"left edge: cells outside the matrix and gaps skipped",
       120,
       {{120, 255}, {121, 150}, {122, 90}, {21, 150}, {42, 90}, {22, 60}},
       {{120, 255}, {121, 135}, {21, 135}}},
  };
  // The comparisons run over every LED, so a stray level anywhere fails. 60 fade steps at 5 each
  // are more than the 51 needed to bring 255 to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keyboard k;
    k.engine.StartMode(30);
    k.engine.ReactiveKey(30, c.key, kKeyPress);
    for (int led = 0; led < kMaxLevelLeds; ++led) {
      const auto it = c.pressed.find(led);
      EXPECT_EQ(k.state.levels[static_cast<size_t>(led)], it == c.pressed.end() ? 0 : it->second)
          << led;
      EXPECT_EQ(k.engine.pressState[static_cast<size_t>(led)], it == c.pressed.end() ? 0 : 1)
          << led;
    }
    EXPECT_EQ(k.engine.heldState[static_cast<size_t>(c.key)], 1);
    k.engine.ReactiveKey(30, c.key, kKeyRelease);
    for (int led = 0; led < kMaxLevelLeds; ++led) {
      const auto it = c.released.find(led);
      EXPECT_EQ(k.state.levels[static_cast<size_t>(led)], it == c.released.end() ? 0 : it->second)
          << led;
      EXPECT_EQ(k.engine.pressState[static_cast<size_t>(led)], c.pressed.count(led) ? 2 : 0) << led;
    }
    EXPECT_EQ(k.engine.heldState[static_cast<size_t>(c.key)], 0);
    // Falling, the keys go out.
    for (int i = 0; i < 60; ++i) k.engine.StepPressFade(Info(4, 1, 0));
    for (uint8_t level : k.state.levels) EXPECT_EQ(level, 0);
  }
}

TEST(KeyboardEngineKeys, KeysNearAHeldKeyKeepRising) {
  Keyboard k;
  k.engine.StartMode(30);
  // While key 50 stays held, keys within its reach stay rising even when another key's release
  // would set them falling. Key 50 does not count as near itself.
  k.engine.ReactiveKey(30, 50, kKeyPress);  // held: no release yet
  k.engine.ReactiveKey(30, 51, kKeyPress);
  k.engine.ReactiveKey(30, 51, kKeyRelease);
  EXPECT_TRUE(k.engine.NearHeldKey(9, 2, 51));
  EXPECT_FALSE(k.engine.NearHeldKey(9, 2, 50));
  EXPECT_EQ(k.engine.pressState[50], 1);  // the held key itself
  EXPECT_EQ(k.engine.pressState[30], 1);  // next to the held key
  EXPECT_EQ(k.engine.pressState[52], 1);  // two columns from it
  EXPECT_EQ(k.engine.pressState[51], 1);  // the released key sits next to it
  // Key 53 is reached only from the released key 51, so it falls and its level is cleared at once.
  EXPECT_EQ(k.engine.pressState[53], 2);  // only near the released key
  EXPECT_EQ(k.state.levels[53], 0);
  k.engine.StepPressFade(Info(4, 1, 0));
  // Key 30 keeps rising next to the held key, so one step caps it at 255.
  EXPECT_EQ(k.state.levels[30], 255);
}

// --------------------------------------------------- the effect list's modes

LedEffectStep Item(EffectKind kind, uint8_t brightness, uint8_t speed, uint8_t multi,
                   int32_t time = 100000) {
  // Builds an effect-list step of the given kind with a fixed colour of 40, 50, 60 and a default
  // duration of 100000.
  LedEffectStep item;
  item.mode = static_cast<uint8_t>(kind);
  item.brightness = brightness;
  item.speed = speed;
  item.multiColor = multi;
  item.red = 40;
  item.green = 50;
  item.blue = 60;
  item.time = time;
  return item;
}

TEST(KeyboardEngineModes, PassPlaysTheEffectListOnEveryPassInItsModes) {
  // In these modes, including the out-of-range 200, `Pass` hands every pass to the player. A
  // spectrum step shows wheel entry 1 at full level on LED 0, and an empty list turns the key off.
  for (uint8_t mode : {0, 19, 21, 28, 31, 200}) {
    Keyboard k;
    k.Mark();
    int position = 0;
    const std::vector<LedEffectStep> list{Item(EffectKind::Spectrum, 4, 4, 0)};
    k.engine.Pass(mode, 0, Info(4, 1, 0), k.player, list, 1, position, 0);
    EXPECT_EQ(k.state.GetLed(0), Led(W(1), 255)) << int{mode};
    // With an empty list every key goes off.
    k.Mark();
    k.engine.Pass(mode, 0, Info(4, 1, 0), k.player, {}, 0, position, 16);
    EXPECT_EQ(k.state.GetLed(0), LedColor{}) << int{mode};
  }
}

// ----------------------------------------------------- custom colour groups

TEST(CustomColourGroups, DamagedGroupsAndEntriesStayDarkAndAreNamed) {
  // A well-formed colour is an object of four integer members.
  auto colour = [](int r, int g, int b, int a) {
    Json::Value c(Json::objectValue);
    c["Red"] = r;
    c["Green"] = g;
    c["Blue"] = b;
    c["Alpha"] = a;
    return c;
  };
  // Puts an empty array at group 0 and the group under test at index 1 of the profile's group
  // list.
  auto profile = [&](const Json::Value& group) {
    Json::Value settings(Json::objectValue);
    settings["CustomLightMode"]["LightColorInfo"][0] = Json::Value(Json::arrayValue);
    settings["CustomLightMode"]["LightColorInfo"][1] = group;
    return settings;
  };
  Json::Value good(Json::arrayValue);
  good.append(colour(1, 2, 3, 255));
  good.append(colour(250, 0, 7, 9));
  good.append(colour(4, 5, 6, 0));
  // Entry 0 becomes a string, and entry 1 gets a string green member. Both go dark while entry 2
  // is kept, so damage is judged per entry.
  Json::Value badEntries = good;
  badEntries[0] = "red";
  badEntries[1]["Green"] = "12";
  Json::Value outOfRange = good;
  outOfRange[2]["Blue"] = 300;
  Json::Value boolean = good;
  boolean[2]["Red"] = true;
  Json::Value noAlpha = good;
  // A missing `Alpha` reads as 0 and, as the case list shows, is not counted as a problem.
  noAlpha[2].removeMember("Alpha");
  Json::Value shortGroup(Json::arrayValue);
  shortGroup.append(colour(1, 2, 3, 255));
  Json::Value noList(Json::objectValue);
  noList["CustomLightMode"]["LightColorInfo"] = "groups";

  const LedColor c0{1, 2, 3, 255};
  const LedColor c1{250, 0, 7, 9};
  const LedColor c2{4, 5, 6, 0};
  const LedColor dark{};
  struct Case {
    const char* name;
    Json::Value settings;
    int group;
    std::vector<LedColor> expected;
    bool problem;
  };
  const Case cases[] = {
      {"good", profile(good), 1, {c0, c1, c2}, false},
      {"an alpha left out reads as 0", profile(noAlpha), 1, {c0, c1, {4, 5, 6, 0}}, false},
      {"entries of the wrong type", profile(badEntries), 1, {dark, dark, c2}, true},
      {"a colour byte out of range", profile(outOfRange), 1, {c0, c1, dark}, true},
      {"a colour byte that is a boolean", profile(boolean), 1, {c0, c1, dark}, true},
      {"fewer colours than keys", profile(shortGroup), 1, {c0, dark, dark}, true},
      {"group not in the profile", profile(good), 4, {dark, dark, dark}, true},
      {"negative group", profile(good), -1, {dark, dark, dark}, true},
      {"group past the profile's limit", profile(good), 99, {dark, dark, dark}, true},
      {"group list of the wrong type", noList, 1, {dark, dark, dark}, true},
      {"no custom colours at all", Json::Value(), 0, {dark, dark, dark}, true},
      {"group of the wrong type", profile(Json::Value("x")), 1, {dark, dark, dark}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks for three keys' colours. Any damaged or missing entry comes back dark and sets a
    // non-empty problem text, while whole-group failures darken all three.
    const CustomGroupColours read = ReadCustomGroup(c.settings, c.group, 3);
    EXPECT_EQ(read.colours, c.expected);
    EXPECT_EQ(!read.problem.empty(), c.problem) << read.problem;
  }
  // Asking for zero keys gives an empty colour list even for a good group.
  EXPECT_TRUE(ReadCustomGroup(profile(good), 1, 0).colours.empty());
}

// ------------------------------------------------------ bad state and input

// Whatever state another effect left behind, no step lights an LED past the
// keyboard's 126 (the 126 and 255 entries of its tables are skipped) or
// reads outside a table (the sanitizer build checks the reads).
TEST(KeyboardEngineFaults, EveryModeStaysOnTheKeyboard) {
  // Modes that light "every LED" of the frame, however long it is.
  const std::set<int> wholeFrame{4, 17, 20, 22, 23, 24, 25};
  // Every mode from 0 to 31 with each fx and multi-colour pair runs on a 256-LED frame. Every
  // counter, index, level, hue, phase and plane is filled to its top, and the light, speed and
  // preset bytes are set past their tables.
  for (int mode = 0; mode <= 31; ++mode) {
    for (uint8_t fx : {0, 1}) {
      for (uint8_t multi : {0, 1}) {
        SCOPED_TRACE(std::to_string(mode) + " fx " + std::to_string(fx) + " multi " +
                     std::to_string(multi));
        Keyboard k(256);
        k.engine.StartMode(static_cast<uint8_t>(mode));
        k.state.stepCounter = 255;
        k.state.colourIndex = 255;
        k.engine.planeTick = 200;
        k.state.levels.fill(255);
        k.state.hues.fill(255);
        k.engine.phase.fill(255);
        k.engine.pressState.fill(1);
        for (auto& plane : k.engine.planes) plane.fill(0xFF);
        LightInfoRecord info = Info(200, fx, multi, kSingle, 200);
        info.zzccLedMode = 200;
        for (int step = 0; step < 300; ++step) {
          k.engine.RunStep(static_cast<uint8_t>(mode), info, static_cast<uint32_t>(step) * 700);
          // Between steps, keys 0 to 125 get events whose kind alternates 1 and 2.
          k.engine.ReactiveKey(static_cast<uint8_t>(mode), step % 126, step % 2 + 1);
        }
        // Modes that fill the whole frame and effect-list modes may light the extra LEDs, so only
        // the others are checked.
        if (wholeFrame.count(mode) || IsEffectListMode(static_cast<uint8_t>(mode))) continue;
        for (int led = kMaxLevelLeds; led < 256; ++led) {
          ASSERT_EQ(k.state.GetLed(led), LedColor{}) << "LED " << led;
        }
      }
    }
  }
}

// Backwards, the snake walks its path from entry 125 down to entry 0 and
// never reads the entry past its end.
TEST(KeyboardEngineFaults, SnakeBackwardsLightsEveryEntryOnce) {
  // Starting counters of 0, 126 and 200 are each stepped backwards. Only steps where the counter
  // dropped by exactly one are recorded, so the head must visit 125 down to 0 once each within 130
  // steps.
  for (int leftOver : {0, 126, 200}) {
    Keyboard k;
    k.engine.StartMode(26);
    k.state.stepCounter = static_cast<uint8_t>(leftOver);
    std::vector<int> heads;
    for (int step = 0; step < 130 && heads.size() < 126; ++step) {
      const int before = k.state.stepCounter;
      k.engine.StepSnake(Info(4, 0, 0));
      if (k.state.stepCounter + 1 == before) heads.push_back(k.state.stepCounter);
    }
    std::vector<int> expected;
    for (int i = 125; i >= 0; --i) expected.push_back(i);
    EXPECT_EQ(heads, expected) << leftOver;
  }
}

// A per-key breathing index left past the end of its curve (by another
// effect, or a start value of 192) starts the curve over rather than
// holding the key.
TEST(KeyboardEngineFaults, BreathingIndexesPastTheCurveStartOver) {
  struct Case {
    uint8_t mode;
    uint8_t start;
    uint8_t after;
  };
  const Case cases[] = {{29, 191, 0}, {29, 192, 0}, {29, 250, 0}, {15, 190, 0},
                        {15, 191, 0}, {15, 255, 0}, {29, 10, 11}, {15, 10, 12}};
  for (const Case& c : cases) {
    Keyboard k;
    k.engine.StartMode(c.mode);
    // Mode 29 keeps its breathing index in the engine's phase array and mode 15 keeps it in the
    // frame's levels.
    auto& index = c.mode == 29 ? k.engine.phase : k.state.levels;
    index[64] = c.start;
    // An index past the curve is reset to 0 in one step. A second step must move it on, proving
    // the key is not frozen at 0. An in-range 10 advances to 11 in mode 29 and to 12 in mode 15.
    k.engine.RunStep(c.mode, Info(4, 1, 0), 0);
    EXPECT_EQ(index[64], c.after) << int{c.mode} << " from " << int{c.start};
    k.engine.RunStep(c.mode, Info(4, 1, 0), 0);
    EXPECT_NE(index[64], c.after) << int{c.mode} << " from " << int{c.start};
  }
}

TEST(KeyboardEngineFaults, BrightnessBytesPastTheScaleCountAsTheBrightest) {
  for (uint8_t mode : {1, 2, 3, 5, 6, 11, 12, 17, 18, 27}) {
    Keyboard a;
    Keyboard b;
    a.engine.StartMode(mode);
    b.engine.StartMode(mode);
    // A light byte of 250 must give exactly the same frame as light 4, the largest scale.
    a.engine.RunStep(mode, Info(4, 1, 1), 0);
    b.engine.RunStep(mode, Info(250, 1, 1), 0);
    EXPECT_EQ(a.state.Snapshot(), b.state.Snapshot()) << int{mode};
  }
}

// A new mode starts from a dark keyboard: keys its effect never reaches do
// not keep the old effect's colours.
TEST(KeyboardEngineFaults, ANewModeStartsDark) {
  Keyboard k;
  k.engine.StartMode(4);
  // Mode 4 lights LED 38, so it is confirmed lit before switching modes.
  k.engine.RunStep(4, Info(4, 1, 1), 0);
  ASSERT_NE(k.state.GetLed(38).alpha, 0);
  // `StartMode` clears the frame, so LED 38, which lies in no ring, reads dark after a ring step
  // while ring key 50 is lit.
  k.engine.StartMode(6);
  k.engine.RunStep(6, Info(4, 1, 1), 0);
  EXPECT_EQ(k.state.GetLed(38), LedColor{});  // a number-pad key: in no ring
  EXPECT_NE(k.state.GetLed(50).alpha, 0);
}

}  // namespace
}  // namespace orvik::devices
