// The live lighting of a device page: the LED frame the page shows (and the
// mouse, mouse pad and headset stream to their LEDs), the per-LED levels and
// hues, the counters of the lighting steps, and the steps that every device
// shares. A device's lighting thread runs the steps; the UI thread reads the
// frame every 50 ms.
//
// Threading: frame entries are single 32-bit atomics, so the UI thread may
// read the frame while the lighting thread writes it (a frame may then mix
// two steps, which is harmless). Everything else (levels, hues, row, the
// counters) belongs to whoever holds the device's lighting lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/lighting_tables.h"
#include "settings/profile_records.h"

namespace orvik::devices {

using settings::LedColor;  // {red, green, blue, alpha}: alpha is the LED level 0..255
using settings::LightInfoRecord;

// A colour at an LED level.
inline LedColor ColourAt(const Rgb& rgb, uint8_t level) {
  return {rgb.r, rgb.g, rgb.b, level};
}
// The single colour of a lighting record.
inline Rgb SingleColour(const LightInfoRecord& info) {
  return {info.red, info.green, info.blue};
}
// A level at a brightness's scale: level x scale >> 8.
inline uint8_t ScaleLevel(uint8_t level, uint8_t scale) {
  return static_cast<uint8_t>((level * scale) >> 8);
}

// LedColor <-> R | G << 8 | B << 16 | level << 24.
uint32_t PackLed(const LedColor& color);
LedColor UnpackLed(uint32_t packed);

inline constexpr int kMaxLevelLeds = 126;  // size of levels and hues
inline constexpr int kRowColumns = 23;     // columns of the key matrix
inline constexpr int kNoLed = 126;         // "no LED" in the keyboard's LED maps

// Lighting counter: forward (non-zero) counts value + step up to below
// limit, then 0; backward counts value - step down, wrapping to limit - step
// when the unsigned result is not below limit.
uint8_t Advance(uint8_t forward, uint8_t limit, uint8_t value, uint8_t step);

class LightingState {
 public:
  explicit LightingState(int ledCount = 0);

  // Resizes the frame to ledCount entries and zeroes every entry. Not while a
  // lighting thread runs. Negative counts count as 0.
  void Resize(int ledCount);
  int LedCount() const { return ledCount_; }

  // Out-of-range indexes are ignored (Set) or read as all zero (Get).
  void SetLed(int index, const LedColor& color);
  LedColor GetLed(int index) const;
  uint32_t GetLedPacked(int index) const;
  void SetAll(const LedColor& color);
  // A copy of the whole frame.
  std::vector<LedColor> Snapshot() const;
  // A hash of the whole frame: equal hashes, in all likelihood the same
  // frame (a step may write an entry twice on its way to the same frame).
  uint64_t FrameHash() const;

  // The steps every device shares; each writes every frame entry. A
  // four-colour step first brings an index left above 3 by another effect
  // back to 0, so it never reads past the four-colour table.
  void StepBreathing(const LightInfoRecord& info);
  void StepFourColorBreathing(const LightInfoRecord& info);
  void StepStatic(const LightInfoRecord& info);
  void StepSpectrum(const LightInfoRecord& info);
  // nowMs: a millisecond clock (the blink toggles when the speed's period
  // has passed since the last toggle).
  void StepBlink(const LightInfoRecord& info, uint32_t nowMs);
  void StepFourColorBlink(const LightInfoRecord& info, uint32_t nowMs);
  void StepOff();

  // One fade step of levels[led]; led outside 0..125 is ignored.
  void FadeLevel(int led, int mode);
  // for i = 0..8: row[i] non-zero -> levels[i] = 255.
  void SeedLevelsFromRow();
  // Shifts row by one column (right: towards higher columns, the saved byte
  // enters at 0; left: column 0 is saved, column 22 keeps its value).
  void ShiftRow(bool right);
  // levels and row to zero.
  void ClearLevels();

  std::array<uint8_t, kMaxLevelLeds> levels{};
  std::array<uint8_t, kMaxLevelLeds> hues{};
  std::array<uint8_t, kRowColumns> row{};
  uint8_t savedRowByte = 0;
  uint8_t stepCounter = 0;
  uint8_t colourIndex = 0;
  uint8_t rowMarker = 0;
  uint8_t blinkOn = 0;
  uint32_t blinkTick = 0;

 private:
  std::unique_ptr<std::atomic<uint32_t>[]> frame_;
  int ledCount_ = 0;
};

// The keyboard's step threshold (in lighting ticks) of an effect mode at a
// speed 0..4 (speeds above 4 count as 4, below 0 as 0). 0 for the modes that play the
// custom effect list on every pass (0, 19, 21, 28 and above 30).
int KeyboardEffectThreshold(int mode, int speed);

}  // namespace orvik::devices
