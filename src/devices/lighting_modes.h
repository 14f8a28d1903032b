// The effect modes of the keyboard's lighting record ("SelectItem"), by
// name. The record and the keyboard's settings block carry the number; the
// lighting code switches on these names.
#pragma once

#include <cstdint>

namespace orvik::devices {

enum class KeyboardMode : uint8_t {
  // The custom effect list plays in mode 0 and in every mode without a step
  // of its own (19, 21, 28 and above 30).
  EffectList = 0,
  ColumnWave = 1,
  FineColumnWave = 2,
  PathWave = 3,
  Spectrum = 4,
  Breathing = 5,  // by column
  Static = 6,     // by ring
  PressLight = 7,
  ReactiveRipple = 8,
  ReactiveSingle = 9,
  Sparkle = 10,
  HueFlow = 11,
  RowWave = 12,
  CentreWaves = 13,
  Show = 14,
  RandomBreathing = 15,
  CornerWaves = 16,
  PresetColor = 17,
  Rings = 18,
  Custom = 20,  // the user's own colour per key
  FourColorBreathing = 22,
  FourColorBlink = 23,
  Off = 24,
  Blink = 25,
  Snake = 26,
  Lines = 27,
  PhaseBreathing = 29,
  PressRipple = 30,
};

constexpr uint8_t ModeNumber(KeyboardMode mode) {
  return static_cast<uint8_t>(mode);
}

}  // namespace orvik::devices
