/*
 * Builds the lighting's constant tables and maps brightness and speed settings onto them. The
 * colour wheel is six 32-entry segments; in each, one component rises through kRising or falls
 * through kFalling while the other two hold at 0 or 255. Entries 192..255 repeat 0..63. The
 * breathing and wave curves are each a rising half mirrored into a falling half. Every setting
 * lookup clamps its index to 4, so any uint8_t setting reads a valid entry.
 */
#include "devices/lighting_tables.h"

#include <cstddef>

namespace orvik::devices {
namespace {

// One wheel segment: a component rising from nearly off to full, or falling
// from nearly full to off, in 32 uneven steps that look even to the eye.
constexpr std::array<uint8_t, 32> kRising{1,   3,   5,   7,   10,  14,  18,  22,  26,  32,  38,
                                          44,  50,  57,  65,  73,  81,  89,  99,  109, 119, 129,
                                          140, 152, 164, 176, 188, 200, 213, 227, 241, 255};
constexpr std::array<uint8_t, 32> kFalling{248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124,
                                           114, 104, 94,  85,  77,  69,  61,  53,  47,  41,  35,
                                           29,  24,  20,  16,  12,  8,   6,   4,   2,   0};

constexpr std::array<Rgb, 256> MakeWheel() {
  std::array<Rgb, 256> wheel{};
  for (std::size_t i = 0; i < 32; ++i) {
    const uint8_t up = kRising[i];
    const uint8_t down = kFalling[i];
    wheel[i] = {255, up, 0};          // red -> yellow
    wheel[32 + i] = {down, 255, 0};   // yellow -> green
    wheel[64 + i] = {0, 255, up};     // green -> cyan
    wheel[96 + i] = {0, down, 255};   // cyan -> blue
    wheel[128 + i] = {up, 0, 255};    // blue -> magenta
    wheel[160 + i] = {255, 0, down};  // magenta -> red
  }
  // Entries 192..255 copy 0..63, so any uint8_t index reads a colour: index 200 gives the colour
  // of entry 8.
  for (std::size_t i = kWheelColours; i < wheel.size(); ++i) wheel[i] = wheel[i - kWheelColours];
  return wheel;
}

constexpr std::array<uint8_t, 64> kBreathingRise{
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,  16,  18,  20,
    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
    77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};

constexpr std::array<uint8_t, 128> MakeBreathing() {
  std::array<uint8_t, 128> curve{};
  for (std::size_t i = 0; i < kBreathingRise.size(); ++i) {
    curve[i] = kBreathingRise[i];
    // Entry i and entry 127 - i share a level, so entries 63 and 64 both hold 255, and entries 0
    // and 127 both hold 0.
    curve[127 - i] = kBreathingRise[i];
  }
  return curve;
}

constexpr std::array<uint8_t, 5> kBrightness{30, 80, 135, 195, 255};
constexpr std::array<uint8_t, 5> kSlowSteps{28, 23, 18, 13, 7};
constexpr std::array<uint8_t, 5> kFastSteps{5, 4, 3, 2, 1};

}  // namespace

const std::array<Rgb, 256>& ColourWheel() {
  static constexpr std::array<Rgb, 256> kWheel = MakeWheel();
  return kWheel;
}

const std::array<uint8_t, 128>& BreathingCurve() {
  static constexpr std::array<uint8_t, 128> kCurve = MakeBreathing();
  return kCurve;
}

const std::array<uint8_t, 96>& WaveCurve96() {
  // Built by the lambda on the first call; a function-local static is initialised once even when
  // threads race. Entries 0..47 rise from 22 and 48..95 mirror them, so entries 47 and 48 are both
  // 255.
  static const std::array<uint8_t, 96> kCurve = [] {
    static constexpr uint8_t kRise[48] = {
        22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
        77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
        158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};
    std::array<uint8_t, 96> curve{};
    for (int i = 0; i < 48; ++i) {
      curve[static_cast<size_t>(i)] = kRise[i];
      curve[static_cast<size_t>(95 - i)] = kRise[i];
    }
    return curve;
  }();
  return kCurve;
}

uint8_t BrightnessScale(uint8_t light) {
  // Light settings above 4 read the last entry: light 9 gives 255, and light 0 gives 30.
  return kBrightness[light > 4 ? 4 : light];
}

uint8_t SlowPasses(uint8_t speed) {
  // The speed is the index, so a higher speed means fewer passes between runs: speed 0 waits 28
  // passes and speed 4 waits 7.
  return kSlowSteps[speed > 4 ? 4 : speed];
}

uint8_t FastPasses(uint8_t speed) {
  return kFastSteps[speed > 4 ? 4 : speed];
}

const std::array<Rgb, 4>& FourColourTable() {
  static constexpr std::array<Rgb, 4> kTable{
      {{0, 255, 180}, {0, 255, 0}, {255, 255, 255}, {255, 0, 0}}};
  return kTable;
}

uint32_t BlinkPeriodMs(uint8_t speed) {
  // Built on the slow pass counts: speed 0 gives 28 x 200 = 5600 ms and speed 4 gives 7 x 200 =
  // 1400 ms.
  return uint32_t{SlowPasses(speed)} * 200;
}

}  // namespace orvik::devices
