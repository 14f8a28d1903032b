/*
 * Filters a custom effect list down to items it can play, and plays that list or the per-LED light
 * records into a LightingState's frame. EffectListPlayer::Play runs once per lighting pass. Each
 * call bumps passes, lets the item's kind step only when its pass gate is reached, and moves
 * position on by elapsed time. It draws with the LightingState's own colourIndex, blinkOn and
 * blinkTick, which the LightingState steps also change. KeyLightPlayer keeps one State per LED,
 * and Load must seed the blink periods and cycle limits that Apply later reads.
 */
#include "devices/lighting_player.h"

#include <algorithm>

#include "devices/lighting_tables.h"

namespace orvik::devices {
namespace {

constexpr int kWheel = kWheelColours;  // 192 colours before the wheel's tail
constexpr int kBreathingSteps = 128;   // the breathing curve
constexpr int kWave96Steps = 96;

// The mask keeps any int index within 0..255 before it is turned into a size_t.
const Rgb& Wheel(int index) {
  return ColourWheel()[static_cast<size_t>(index & 0xFF)];
}

}  // namespace

// Keeps, in list order, the items of the five known kinds whose time is positive. For example,
// kinds 0, 3, 5 with times 500, 500, 0 keep only item 0, and name item 1 for its kind and item 2
// for its duration. The kind check continues first, so an item is named for one reason only.
PlayableEffects PlayableEffectList(const std::vector<settings::LedEffectStep>& list) {
  PlayableEffects playable;
  for (size_t i = 0; i < list.size(); ++i) {
    const settings::LedEffectStep& item = list[i];
    const std::string name = "item " + std::to_string(i);
    switch (static_cast<EffectKind>(item.mode)) {
      case EffectKind::Breathing:
      case EffectKind::Static:
      case EffectKind::Blink:
      case EffectKind::Wave:
      case EffectKind::Spectrum:
        break;
      default:
        playable.skipped.push_back(name + " is of kind " + std::to_string(item.mode) +
                                   ", which the player does not know");
        continue;
    }
    if (item.time <= 0) {
      playable.skipped.push_back(name + " has no duration (\"Time\" " + std::to_string(item.time) +
                                 ")");
      continue;
    }
    playable.items.push_back(item);
  }
  return playable;
}

// ---------------------------------------------------------- per-LED records

void KeyLightPlayer::Load(const std::vector<KeyLightRecord>& records, uint32_t nowMs) {
  // All kMaxLevelLeds states are reset, not only those that have a record. LEDs past the records
  // keep a zero blink period and cycle limit until a later Load.
  for (size_t i = 0; i < states.size(); ++i) {
    State& s = states[i];
    s = State{};
    if (i >= records.size()) continue;
    const uint8_t speed = records[i][key_light::kSpeed];
    // Blink period and cycle limit come from the speed only here, so a changed speed byte acts
    // only after the next Load.
    s.blinkPeriodMs = BlinkPeriodMs(speed);
    s.blinkTick = nowMs;
    s.limit = SlowPasses(speed);
  }
}

void KeyLightPlayer::Apply(const std::vector<KeyLightRecord>& records, uint32_t nowMs) {
  // LEDs past the shorter of records and states are not drawn and keep whatever the effect put
  // there.
  const size_t count = std::min(records.size(), states.size());
  for (size_t i = 0; i < count; ++i) {
    const KeyLightRecord& r = records[i];
    State& s = states[i];
    const int led = static_cast<int>(i);
    const bool enabled = r[key_light::kEnabled] != 0;
    const bool wheel = r[key_light::kColourMode] != 0;
    const Rgb own{r[key_light::kRed], r[key_light::kGreen], r[key_light::kBlue]};
    const uint8_t scale = BrightnessScale(r[key_light::kBrightness]);
    switch (static_cast<KeyLightKind>(r[key_light::kKind])) {
      case KeyLightKind::Breathing: {
        // A disabled record leaves the LED as the effect drew it. Static, Blink and Off draw
        // whatever the enabled byte says.
        if (!enabled) break;
        // Speed is capped at 4, so the phase moves 4 to 8 curve steps a pass. At speed 2 it moves
        // 6, reaching 126 after 21 passes and wrapping to 0 on the 22nd, when the wheel colour
        // moves on by one.
        int next = s.phase + std::min<int>(r[key_light::kSpeed], 4) + 4;
        if (next >= kBreathingSteps) {
          next = 0;
          // Past the wheel's last colour the breathing starts the wheel over.
          if (++s.colourIndex >= kWheel) s.colourIndex = 0;
        }
        s.phase = static_cast<uint8_t>(next);
        lighting_.SetLed(led, ColourAt(wheel ? Wheel(s.colourIndex) : own,
                                       ScaleLevel(BreathingCurve()[s.phase], scale)));
        break;
      }
      case KeyLightKind::Static:
        lighting_.SetLed(led, ColourAt(own, scale));
        break;
      case KeyLightKind::Blink:
        // Unsigned subtraction keeps the elapsed time right across a clock rollover. The colour
        // jumps 14 entries on every toggle; from 182 it would reach 196, above 191, so it restarts
        // at 0.
        if (nowMs - s.blinkTick >= s.blinkPeriodMs) {
          s.blinkOn = s.blinkOn != 0 ? 0 : 1;
          s.blinkTick = nowMs;
          s.colourIndex = static_cast<uint8_t>(s.colourIndex + 14 > 191 ? 0 : s.colourIndex + 14);
        }
        lighting_.SetLed(
            led, s.blinkOn != 0 ? ColourAt(wheel ? Wheel(s.colourIndex) : own, scale) : LedColor{});
        break;
      case KeyLightKind::ColourCycle:
        if (!enabled) break;
        // The colour changes once every limit passes. A limit of 0 still advances on every pass,
        // since the counter is at least 1 after the increment.
        if (++s.counter >= s.limit) {
          s.counter = 0;
          if (++s.colourIndex >= kWheel) s.colourIndex = 0;
        }
        lighting_.SetLed(led, ColourAt(Wheel(s.colourIndex), scale));
        break;
      case KeyLightKind::Off:
        lighting_.SetLed(led, LedColor{});
        break;
      // A record of an unknown kind leaves its LED untouched.
      default:
        break;
    }
  }
}

// --------------------------------------------------------------- the player

void EffectListPlayer::Start(uint32_t nowMs) {
  // Phase and position are kept; only the pass gate and the current item's start time restart.
  passes = 0;
  itemStartMs = nowMs;
}

void EffectListPlayer::Play(const std::vector<settings::LedEffectStep>& list, int count,
                            int& position, uint8_t blinkSpeed, uint32_t nowMs) {
  // Clamping first means an empty list or a count of 0 or below turns every LED off on every pass,
  // without moving position or itemStartMs.
  count = std::clamp(count, 0, static_cast<int>(list.size()));
  if (position < 0 || position >= count) position = 0;
  if (count == 0) {
    lighting_.StepOff();
    return;
  }
  const settings::LedEffectStep& item = list[static_cast<size_t>(position)];
  const uint8_t scale = BrightnessScale(item.brightness);
  const Rgb own{item.red, item.green, item.blue};
  const bool multi = item.multiColor != 0;
  // passes counts every call. Each kind resets it only when its gate (SlowPasses or FastPasses of
  // the item's speed) lets it step, so a slower speed holds the frame for more passes.
  ++passes;
  switch (static_cast<EffectKind>(item.mode)) {
    case EffectKind::Breathing: {
      if (passes < SlowPasses(item.speed)) break;
      passes = 0;
      // Six steps a run: one breath takes about as long as the breathing
      // mode's at the same speed.
      const int next = phase % kBreathingSteps + 6;
      if (next >= kBreathingSteps) {
        lighting_.colourIndex = static_cast<uint8_t>(lighting_.colourIndex + 16);
        if (lighting_.colourIndex > 191) lighting_.colourIndex = 0;
      }
      phase = static_cast<uint8_t>(next % kBreathingSteps);
      lighting_.SetAll(ColourAt(multi ? Wheel(lighting_.colourIndex) : own,
                                ScaleLevel(BreathingCurve()[phase], scale)));
      break;
    }
    case EffectKind::Static:
      if (passes < SlowPasses(item.speed)) break;
      passes = 0;
      phase = static_cast<uint8_t>((phase + 1) % 9);
      lighting_.SetAll(ColourAt(own, scale));
      break;
    case EffectKind::Blink:
      // Blink changes the LEDs on every pass, without waiting on the pass gate, and resets passes
      // once it reaches the gate. Its period comes from blinkSpeed. The toggle state it uses is
      // the LightingState's, so it carries over from the LightingState blink steps.
      phase = static_cast<uint8_t>((phase + 1) % kBreathingSteps);
      if (passes >= SlowPasses(item.speed)) passes = 0;
      if (nowMs - lighting_.blinkTick >= BlinkPeriodMs(blinkSpeed)) {
        lighting_.blinkOn = lighting_.blinkOn != 0 ? 0 : 1;
        lighting_.blinkTick = nowMs;
        // In multi-colour the colour moves 16 wheel entries only when the LEDs turn on, so each
        // flash shows the next colour.
        if (lighting_.blinkOn != 0 && multi) {
          lighting_.colourIndex = static_cast<uint8_t>(lighting_.colourIndex + 16);
          if (lighting_.colourIndex > 191) lighting_.colourIndex = 0;
        }
      }
      if (lighting_.blinkOn != 0) {
        lighting_.SetAll(ColourAt(multi ? Wheel(lighting_.colourIndex) : own, scale));
      } else {
        lighting_.StepOff();
      }
      break;
    case EffectKind::Wave: {
      if (passes < SlowPasses(item.speed)) break;
      passes = 0;
      // Six steps a run, as the breathing; the wave repeats every 16 LEDs.
      phase = static_cast<uint8_t>((phase + 6) % kWheel);
      for (int i = 0; i < lighting_.LedCount(); ++i) {
        // Each LED sits 12 steps further along than the one before. At phase 6, LED 3 takes x =
        // 42: wheel colour 42 in multi-colour, otherwise curve level 42.
        const int x = phase + 12 * i;
        lighting_.SetLed(
            i, multi
                   ? ColourAt(Wheel(x % kWheel), scale)
                   : ColourAt(own, ScaleLevel(WaveCurve96()[static_cast<size_t>(x % kWave96Steps)],
                                              scale)));
      }
      break;
    }
    case EffectKind::Spectrum:
      if (passes < FastPasses(item.speed)) break;
      passes = 0;
      // The phase is the wheel index itself, so it runs 0..191, gated by FastPasses rather than
      // SlowPasses.
      phase = static_cast<uint8_t>((phase + 1) % kWheel);
      lighting_.SetAll(ColourAt(Wheel(phase), scale));
      break;
    // An item of an unknown kind turns the LEDs off, and the duration check below still moves past
    // it.
    default:
      lighting_.StepOff();
      break;
  }
  // Items move on by time, whatever the pass gates did. With itemStartMs 1000 and time 3000, the
  // item ends at nowMs 4000, and with count 3, position 2 goes back to 0. A time of 0 or less
  // moves on every pass; phase and passes carry into the next item.
  if (static_cast<int64_t>(nowMs - itemStartMs) >= static_cast<int64_t>(item.time)) {
    position = (position + 1) % count;
    itemStartMs = nowMs;
  }
}

}  // namespace orvik::devices
