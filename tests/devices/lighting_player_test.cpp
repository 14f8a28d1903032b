// The lighting every device kind plays on its own LEDs: the per-LED light
// records and the custom effect-list player, worked out by hand from their
// rules, on the keyboard's 126 keys and on a strip of 12 LEDs.
#include "devices/lighting_player.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "devices/lighting_tables.h"

namespace orvik::devices {
namespace {

using settings::LedEffectStep;

// Filled into every LED before each pass, so an LED that still holds it afterwards was not written
// by that pass.
constexpr LedColor kMarker{9, 9, 9, 9};  // what a step must leave alone

// The level goes in the fourth byte, which lighting_test reads as alpha; an int past 255 would
// wrap in the cast, but every caller passes a value from S, which stays under 256.
LedColor Led(const Rgb& rgb, int level) {
  return {rgb.r, rgb.g, rgb.b, static_cast<uint8_t>(level)};
}
// Unchecked index into the wheel; lighting_test shows it holds 256 entries, so indexes up to 255,
// such as W(138) below, are in range.
const Rgb& W(int index) {
  return ColourWheel()[static_cast<size_t>(index)];
}
// Unchecked index into the breathing curve, which lighting_test shows runs from 0 to 127.
int B(int index) {
  return BreathingCurve()[static_cast<size_t>(index)];
}
// Scales a level by a brightness scale with a right shift rather than a division, so full scale
// loses one: S(255, 255) is 65025 >> 8 = 254, and S(119, 135) is 16065 >> 8 = 62.
int S(int level, int scale) {
  return level * scale >> 8;
}

// A device's frame (the keyboard's 126 keys unless told) with the players
// over it.
struct Frame {
  // The state member is declared before both players, so it is built before they are constructed
  // over it; reordering the members would hand them an unbuilt state.
  explicit Frame(int leds = kMaxLevelLeds) : state(leds) {}
  LightingState state;
  EffectListPlayer player{state};
  KeyLightPlayer keyLights{state};
  // Callers mark before a pass so the checks afterwards see only what that pass wrote.
  void Mark() { state.SetAll(kMarker); }
};

// ----------------------------------------------------------- per-LED records

TEST(KeyLightRecords, EachKindDrawsItsKey) {
  struct Case {
    const char* name;
    KeyLightRecord record;
    // Optional hook run on key 10's player state after Load, to place a counter near a wrap
    // without running many passes first.
    std::function<void(KeyLightPlayer::State&)> prepare;
    std::vector<uint32_t> passesAt;  // ms of each pass after loading at 0
    // Key 10's colour after the last pass; {} is an LED turned off, and kMarker means the key was
    // not written.
    LedColor expected;
  };
  // The colour-mode byte picks the colour: 0 keeps the record's own 1, 2, 3 and 1 takes the wheel.
  // That is why the wheel cases expect W(...) and the others expect own.
  auto record = [](uint8_t kind, uint8_t brightness, uint8_t speed, uint8_t wheel,
                   uint8_t enabled) {
    KeyLightRecord r{};
    r[key_light::kKind] = kind;
    r[key_light::kBrightness] = brightness;
    r[key_light::kSpeed] = speed;
    r[key_light::kColourMode] = wheel;
    r[key_light::kRed] = 1;
    r[key_light::kGreen] = 2;
    r[key_light::kBlue] = 3;
    r[key_light::kEnabled] = enabled;
    return r;
  };
  const Rgb own{1, 2, 3};
  // Worked values: static at brightness 1 gives level 80. Blink with speed byte 0 has a 5600 ms
  // period, and its brightness byte 3 gives level 195, so the key is dark at 5599 and lit at 5600.
  // At speed 4 the period is 1400 and the wheel colour has moved to 14 when the key lights. Colour
  // cycle at speed 4 moves one wheel entry only on the seventh pass.
  const Case cases[] = {
      {"breathing: speed 2 moves 6 a pass",
       record(0, 4, 2, 0, 1),
       nullptr,
       {16},
       Led(own, S(B(6), 255))},
      {"breathing off while disabled", record(0, 4, 2, 0, 0), nullptr, {16}, kMarker},
      {"breathing: past the wheel's last colour it starts over",
       record(0, 4, 4, 1, 1),
       [](KeyLightPlayer::State& s) {
         // With the curve at 125 and the colour on the wheel's last entry, 191, one pass wraps
         // both: the curve back to 0, giving level 0, and the colour back to entry 0.
         s.phase = 125;
         s.colourIndex = 191;
       },
       {16},
       Led(W(0), 0)},
      {"breathing: brightness and speed bytes past the tables",
       record(0, 200, 200, 0, 1),
       nullptr,
       {16},
       Led(own, S(B(8), 255))},
      {"static", record(1, 1, 0, 0, 0), nullptr, {16}, Led(own, 80)},
      {"blink dark until its period", record(2, 4, 4, 1, 1), nullptr, {1399}, {}},
      {"blink on after its period, colour moved on",
       record(2, 4, 4, 1, 1),
       nullptr,
       {1399, 1400},
       Led(W(14), 255)},
      {"blink of a slow speed", record(2, 3, 0, 0, 1), nullptr, {5599, 5600}, Led(own, 195)},
      {"colour cycle: a colour step every 7 passes at speed 4",
       record(3, 4, 4, 0, 1),
       nullptr,
       {1, 2, 3, 4, 5, 6, 7},
       Led(W(1), 255)},
      {"colour cycle: not yet", record(3, 4, 4, 0, 1), nullptr, {1, 2, 3, 4, 5, 6}, Led(W(0), 255)},
      {"off", record(4, 4, 0, 0, 0), nullptr, {16}, {}},
      {"unknown kind leaves the key", record(9, 4, 0, 0, 1), nullptr, {16}, kMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a fresh frame, so no counter carries over from the previous case.
    Frame k;
    // Only key 10 gets a record; key 11 keeps a zeroed record and serves as the check that an
    // empty record draws nothing.
    std::vector<KeyLightRecord> records(kMaxLevelLeds);
    records[10] = c.record;
    // Loaded at time 0, so the times in passesAt count from the load.
    k.keyLights.Load(records, 0);
    // Runs after Load, so the values it sets are the ones the first pass starts from.
    if (c.prepare) c.prepare(k.keyLights.states[10]);
    for (uint32_t at : c.passesAt) {
      // Marked before every pass, not only the first, so the expectation is what the last pass
      // alone drew.
      k.Mark();
      k.keyLights.Apply(records, at);
    }
    EXPECT_EQ(k.state.GetLed(10), c.expected);
    EXPECT_EQ(k.state.GetLed(11), kMarker);  // an empty record draws nothing
  }
}

// After one turn of the wheel a breathing key keeps changing colour.
TEST(KeyLightRecords, BreathingKeyKeepsMovingAfterAWheelTurn) {
  Frame k;
  std::vector<KeyLightRecord> records(kMaxLevelLeds);
  records[3][key_light::kKind] = 0;
  records[3][key_light::kSpeed] = 4;
  records[3][key_light::kColourMode] = 1;
  records[3][key_light::kEnabled] = 1;
  k.keyLights.Load(records, 0);
  std::set<int> colours;
  // Every pass is at time 0, so the breathing moves by passes, not by the clock.
  for (int pass = 0; pass < 16 * 200; ++pass) {
    k.keyLights.Apply(records, 0);
    // Only the last 8 × 16 passes are sampled, long after the colour index first reached the end
    // of the wheel.
    if (pass >= 16 * 192) colours.insert(k.keyLights.states[3].colourIndex);
  }
  // More than four different colours in that window means the colour is still moving. The next
  // line shows it stays below 192, the wheel's distinct entries.
  EXPECT_GT(colours.size(), 4u);
  for (int c : colours) EXPECT_LT(c, 192);
}

// ---------------------------------------------------------------- the player

LedEffectStep Item(EffectKind kind, uint8_t brightness, uint8_t speed, uint8_t multi,
                   int32_t time = 100000) {
  // Every item carries the colour 40, 50, 60. The default duration of 100000 ms is long enough
  // that a one-item list never moves on during these tests.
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

TEST(EffectListPlayer, EachKindDrawsAllKeys) {
  struct Case {
    const char* name;
    LedEffectStep item;
    // Written over the player's phase after Start, to begin near a wrap.
    uint8_t phase;
    int passes;
    // Passed to Play as the keyboard's own speed, which drives Blink; 4 gives the 1400 ms period,
    // so the first pass at 1400 ms turns it on.
    uint8_t blinkSpeed;
    std::vector<std::pair<int, LedColor>> expected;
  };
  const Rgb own{40, 50, 60};
  // Worked values: breathing at speed 4 runs once every 7 passes and moves 6 each run, so 14
  // passes reach B(12), scaled by 135 for brightness 2. The wheel wave puts LED i at 6 + 12i
  // modulo 192, so LED 20 reads 246 - 192 = 54. The single-colour wave wraps at 96, so LED 8
  // repeats LED 0. Spectrum from phase 191 wraps to entry 0, with level 195 for brightness 3.
  const Case cases[] = {
      {"breathing, 6 a run, speed 4 runs every 7 passes",
       Item(EffectKind::Breathing, 2, 4, 0),
       0,
       14,
       0,
       {{0, Led(own, S(B(12), 135))}, {125, Led(own, S(B(12), 135))}}},
      {"breathing, wheel colour moves on as the curve wraps",
       Item(EffectKind::Breathing, 4, 4, 1),
       124,
       7,
       0,
       {{0, Led(W(16), S(B(2), 255))}}},
      {"static waits for its threshold",
       Item(EffectKind::Static, 4, 0, 0),
       0,
       27,
       0,
       {{0, kMarker}}},
      {"static", Item(EffectKind::Static, 1, 0, 0), 0, 28, 0, {{0, Led(own, 80)}}},
      {"blink with the keyboard's speed",
       Item(EffectKind::Blink, 4, 0, 0),
       0,
       1,
       4,
       {{0, Led(own, 255)}, {77, Led(own, 255)}}},
      {"wave, wheel, 12 entries from key to key",
       Item(EffectKind::Wave, 4, 4, 1),
       0,
       7,
       0,
       {{0, Led(W(6), 255)}, {5, Led(W(66), 255)}, {20, Led(W(54), 255)}}},
      {"wave, single colour on the 96-step curve",
       Item(EffectKind::Wave, 4, 4, 0),
       0,
       7,
       0,
       {{0, Led(own, S(39, 255))}, {8, Led(own, S(39, 255))}, {5, Led(own, S(140, 255))}}},
      {"spectrum, fast thresholds",
       Item(EffectKind::Spectrum, 3, 0, 0),
       191,
       5,
       0,
       {{0, Led(W(0), 195)}, {125, Led(W(0), 195)}}},
      {"a kind the player does not know: off",
       Item(static_cast<EffectKind>(3), 4, 0, 0),
       0,
       1,
       0,
       {{0, {}}}},
      {"brightness and speed bytes past the tables",
       Item(EffectKind::Spectrum, 200, 200, 0),
       0,
       1,
       0,
       {{0, Led(W(1), 255)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame k;
    // The frame is marked once before all passes; the static case reads kMarker after 27 passes
    // because nothing was drawn before its threshold.
    k.Mark();
    const std::vector<LedEffectStep> list{c.item};
    int position = 0;
    k.player.Start(0);
    k.player.phase = c.phase;
    // The blink clock starts at 0, so the first pass at 1400 ms completes a 1400 ms period.
    k.state.blinkTick = 0;
    for (int pass = 1; pass <= c.passes; ++pass) {
      k.player.Play(list, 1, position, c.blinkSpeed, 1400u * static_cast<uint32_t>(pass));
    }
    for (const auto& [led, colour] : c.expected) EXPECT_EQ(k.state.GetLed(led), colour) << led;
    // One item with a 100000 ms duration never ends within these passes, so the position stays on
    // it.
    EXPECT_EQ(position, 0);
  }
}

TEST(EffectListPlayer, ItemsFollowEachOtherByTheirDurations) {
  Frame k;
  LedEffectStep red = Item(EffectKind::Spectrum, 4, 4, 0, 100);
  LedEffectStep blue = Item(EffectKind::Static, 4, 4, 0, 250);
  blue.red = 0;
  blue.blue = 255;
  const std::vector<LedEffectStep> list{red, blue};
  int position = 0;
  // Start sets the time from which each item's duration is measured, so the first item runs from
  // 1000 to 1100.
  k.player.Start(1000);
  std::vector<std::pair<uint32_t, int>> seen;
  for (uint32_t now = 1000; now <= 1500; now += 50) {
    k.player.Play(list, 2, position, 0, now);
    seen.push_back({now, position});
  }
  // Item 0 for 100 ms, item 1 for 250 ms, then item 0 again.
  const std::vector<std::pair<uint32_t, int>> expected{{1000, 0}, {1050, 0}, {1100, 1}, {1150, 1},
                                                       {1200, 1}, {1250, 1}, {1300, 1}, {1350, 0},
                                                       {1400, 0}, {1450, 1}, {1500, 1}};
  EXPECT_EQ(seen, expected);

  // A position past the list (it was replaced by a shorter one) starts over;
  // a count past the list is held to it; no list turns every key off.
  position = 7;
  // A count of 9 for a two-item list and a position of 7 must still leave the position on one of
  // the two real items.
  k.player.Play(list, 9, position, 0, 1500);
  EXPECT_LE(position, 1);
  k.Mark();
  position = 0;
  // An empty list writes zeros to every key, overwriting the marker.
  k.player.Play({}, 0, position, 0, 1600);
  for (int led = 0; led < kMaxLevelLeds; ++led) EXPECT_EQ(k.state.GetLed(led), LedColor{}) << led;
}

TEST(EffectListPlayer, ItemsThePlayerCannotRunAreSkippedAndTheOthersKept) {
  struct Case {
    const char* name;
    std::vector<LedEffectStep> list;
    std::vector<size_t> kept;  // indexes into list, in order
    std::vector<std::string> skipped;
  };
  LedEffectStep unknown = Item(EffectKind::Static, 4, 0, 0);
  // Mode 3 is not one of the player's kinds, so PlayableEffectList drops this item and names it in
  // skipped.
  unknown.mode = 3;
  const LedEffectStep good = Item(EffectKind::Static, 4, 0, 0);
  LedEffectStep green = Item(EffectKind::Spectrum, 2, 1, 0, 700);
  green.green = 200;
  const Case cases[] = {
      {"every kind",
       {Item(EffectKind::Breathing, 4, 0, 0), Item(EffectKind::Static, 4, 0, 0),
        Item(EffectKind::Blink, 4, 0, 0), Item(EffectKind::Wave, 4, 0, 0),
        Item(EffectKind::Spectrum, 4, 0, 0)},
       {0, 1, 2, 3, 4},
       {}},
      {"empty", {}, {}, {}},
      {"unknown kind between good items",
       {good, unknown, green},
       {0, 2},
       {"item 1 is of kind 3, which the player does not know"}},
      {"no duration (a duration of the wrong type reads as 0)",
       {Item(EffectKind::Static, 4, 0, 0, 0), green},
       {1},
       {"item 0 has no duration (\"Time\" 0)"}},
      {"negative duration, nothing left",
       {Item(EffectKind::Static, 4, 0, 0, -5)},
       {},
       {"item 0 has no duration (\"Time\" -5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept items stay in their original order; each dropped item adds one message naming its index
    // and the reason.
    const PlayableEffects playable = PlayableEffectList(c.list);
    std::vector<LedEffectStep> expected;
    for (size_t i : c.kept) expected.push_back(c.list[i]);
    EXPECT_EQ(playable.items, expected);
    EXPECT_EQ(playable.skipped, c.skipped);
  }
}

// ------------------------------------------------------- a strip of 12 LEDs

// A mouse pad's 12 LEDs play the list as the keyboard's first 12 keys do,
// and every one of them: the player goes by the frame's own LED count.
TEST(EffectListPlayer, AStripOfTwelvePlaysAsTheKeyboardsFirstTwelve) {
  struct Case {
    const char* name;
    LedEffectStep item;
    LedColor last;  // LED 11 after 7 passes at 1400 ms apart
  };
  const Rgb own{40, 50, 60};
  // LED 11 of the wheel wave sits at 6 + 12 × 11 = 138. The single-colour wave reads 138 mod 96 =
  // 42 on its 96-step curve. Spectrum moves one entry a pass and reaches 7.
  const Case cases[] = {
      {"breathing", Item(EffectKind::Breathing, 4, 4, 1), Led(W(0), S(B(6), 255))},
      {"static", Item(EffectKind::Static, 4, 4, 0), Led(own, 255)},
      {"blink", Item(EffectKind::Blink, 4, 4, 0), Led(own, 255)},
      // LED i at wheel[6 + 12 i], or the single colour at wave96[(6 + 12 i) mod 96].
      {"wave, wheel", Item(EffectKind::Wave, 4, 4, 1), Led(W(138), 255)},
      {"wave, single colour", Item(EffectKind::Wave, 4, 4, 0), Led(own, S(WaveCurve96()[42], 255))},
      {"spectrum", Item(EffectKind::Spectrum, 4, 4, 0), Led(W(7), 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame keyboard;
    Frame pad(12);
    const std::vector<LedEffectStep> list{c.item};
    // Both frames run the same seven passes from Start(0), so any difference in the first 12 LEDs
    // comes from the LED count alone.
    for (Frame* f : {&keyboard, &pad}) {
      f->Mark();
      f->player.Start(0);
      int position = 0;
      for (uint32_t pass = 1; pass <= 7; ++pass) f->player.Play(list, 1, position, 4, 1400 * pass);
    }
    EXPECT_EQ(pad.state.GetLed(11), c.last);
    for (int led = 0; led < 12; ++led) {
      EXPECT_EQ(pad.state.GetLed(led), keyboard.state.GetLed(led)) << led;
    }
  }
  // With nothing to play the strip goes dark.
  Frame pad(12);
  pad.Mark();
  int position = 0;
  // Called without Start, at time 0, and with an empty list; every LED of the strip must still
  // read zero.
  pad.player.Play({}, 0, position, 0, 0);
  for (int led = 0; led < 12; ++led) EXPECT_EQ(pad.state.GetLed(led), LedColor{}) << led;
}

// A strip keeps one record a LED (the driver sizes the list to its LEDs):
// each LED shows its own, and a list longer than the strip (a profile of
// another device) draws nothing past it.
TEST(KeyLightRecords, AStripOfTwelveShowsItsOwnRecords) {
  // Runs once with exactly the strip's 12 records and once with the keyboard's full count.
  for (size_t records : {size_t{12}, size_t{kMaxLevelLeds}}) {
    SCOPED_TRACE(records);
    Frame pad(12);
    std::vector<KeyLightRecord> list(records);
    for (size_t i = 0; i < list.size(); ++i) {
      list[i][key_light::kKind] = static_cast<uint8_t>(KeyLightKind::Static);
      list[i][key_light::kBrightness] = 4;
      // The red byte is set to the LED's own index, so each LED's colour shows whose record it
      // drew.
      list[i][key_light::kRed] = static_cast<uint8_t>(i);
    }
    list[5][key_light::kKind] = static_cast<uint8_t>(KeyLightKind::ColourCycle);
    list[5][key_light::kSpeed] = 4;
    list[5][key_light::kEnabled] = 1;
    pad.keyLights.Load(list, 0);
    for (uint32_t pass = 1; pass <= 7; ++pass) pad.keyLights.Apply(list, pass);
    // Static draws even though its enabled byte is 0, at brightness 4, level 255.
    EXPECT_EQ(pad.state.GetLed(0), Led({0, 0, 0}, 255));
    EXPECT_EQ(pad.state.GetLed(11), Led({11, 0, 0}, 255));
    EXPECT_EQ(pad.state.GetLed(5), Led(W(1), 255));  // a colour step every 7 passes
    // Loading 126 records must not grow the strip past its 12 LEDs.
    EXPECT_EQ(pad.state.LedCount(), 12);
  }
}

}  // namespace
}  // namespace orvik::devices
