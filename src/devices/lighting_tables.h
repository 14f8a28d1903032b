// Constant data of the lighting: the colour wheel, the breathing curve, the
// brightness scale and the blink periods, shared by every device and by the
// synchronised lighting of all devices.
#pragma once

#include <array>
#include <cstdint>

namespace orvik::devices {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// 192 colours in six segments of 32 (red -> yellow -> green -> cyan -> blue ->
// magenta -> red), followed by a copy of the first 64, so that any 8-bit
// index lands on a colour.
inline constexpr int kWheelColours = 192;
const std::array<Rgb, 256>& ColourWheel();

// 128 levels: 64 rising to 255, then the same in reverse.
const std::array<uint8_t, 128>& BreathingCurve();

// 96 levels rising from 22 to 255 and falling back (the waves).
const std::array<uint8_t, 96>& WaveCurve96();

// LED level of brightness 0..4 (values above 4 count as 4).
uint8_t BrightnessScale(uint8_t light);

// Passes of the lighting thread between two runs of a slow effect
// [28, 23, 18, 13, 7] and of a fast one [5, 4, 3, 2, 1], at speed 0..4
// (above 4 as 4).
uint8_t SlowPasses(uint8_t speed);
uint8_t FastPasses(uint8_t speed);

// The four colours of the four-colour effects.
const std::array<Rgb, 4>& FourColourTable();

// Blink period of speed 0..4 in ms: [28, 23, 18, 13, 7] x 200 (above 4 as 4).
uint32_t BlinkPeriodMs(uint8_t speed);

}  // namespace orvik::devices
