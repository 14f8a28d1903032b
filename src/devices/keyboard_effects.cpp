#include "devices/keyboard_effects.h"

#include "devices/lighting_tables.h"

namespace orvik::devices {

const std::array<std::array<uint8_t, kMatrixRows>, kMatrixColumns>& KeyMatrix() {
  static constexpr std::array<std::array<uint8_t, kMatrixRows>, kMatrixColumns> kMatrix{{
      {126, 120, 121, 122, 123, 124},  // 0: macro keys
      {126, 21, 42, 63, 84, 105},
      {0, 22, 43, 64, 102, 106},
      {1, 23, 44, 65, 85, 126},
      {2, 24, 45, 66, 86, 107},
      {3, 25, 46, 67, 87, 126},
      {4, 26, 47, 68, 88, 108},
      {126, 27, 48, 69, 89, 126},
      {5, 28, 49, 70, 90, 126},
      {6, 29, 50, 71, 91, 109},
      {7, 30, 51, 72, 92, 126},
      {8, 31, 52, 73, 93, 125},
      {9, 32, 53, 74, 94, 110},
      {10, 33, 54, 62, 126, 111},
      {11, 34, 55, 75, 126, 126},
      {12, 126, 126, 126, 95, 112},
      {13, 35, 56, 126, 126, 113},
      {14, 36, 57, 126, 96, 114},
      {15, 37, 58, 126, 126, 115},
      {126, 38, 59, 76, 97, 116},
      {126, 39, 60, 77, 98, 126},
      {126, 40, 61, 78, 99, 117},
      {126, 41, 126, 119, 118, 126},
  }};
  return kMatrix;
}

const std::array<uint8_t, 96>& WaveCurve96() {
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

void StepColumnWave(LightingState& state, const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  const auto& wheel = ColourWheel();
  const auto& matrix = KeyMatrix();
  if (info.multiColor) {
    state.stepCounter = Advance(info.fx, kWheelColours, state.stepCounter, 1);
    int h = (state.stepCounter + 1) % kWheelColours;
    for (const auto& column : matrix) {
      const Rgb c = wheel[static_cast<size_t>(h)];
      for (uint8_t led : column) {
        if (led != kNoLed) state.SetLed(led, {c.r, c.g, c.b, scale});
      }
      h = (h + 7) % kWheelColours;
    }
    return;
  }
  const auto& wave = WaveCurve96();
  state.stepCounter = Advance(info.fx, 96, state.stepCounter, 1);
  int w = (state.stepCounter + 1) % 96;
  for (const auto& column : matrix) {
    const auto level = static_cast<uint8_t>(scale * wave[static_cast<size_t>(w)] >> 8);
    for (uint8_t led : column) {
      if (led != kNoLed) state.SetLed(led, {info.red, info.green, info.blue, level});
    }
    w = (w + 7) % 96;
  }
}

void StepCustom(LightingState& state, const LightInfoRecord& info) {
  const uint8_t level = BrightnessScale(info.light);
  for (int i = 0; i < state.LedCount(); ++i) {
    LedColor c = state.GetLed(i);
    c.alpha = level;
    state.SetLed(i, c);
  }
}

}  // namespace orvik::devices
