/*
 * Holds the LED frame as one atomic packed word per LED, so the lighting thread's steps can write
 * it while the UI thread reads. It also keeps the counters the shared steps carry between calls.
 * Each step reads a lighting record, moves stepCounter or colourIndex with Advance or by fixed
 * jumps, and fills the whole frame through SetAll. Separate helpers fade, seed and shift the
 * keyboard's per-LED levels and row bytes. KeyboardEffectThreshold turns a mode and speed into the
 * ticks between steps. Resize replaces the frame and must finish before any step or read.
 */
#include "devices/lighting_state.h"

#include "devices/lighting_modes.h"
#include "devices/lighting_tables.h"

namespace orvik::devices {
namespace {

// Wheel entry `index`, or the single colour when the record does not take
// its colours from the wheel.
Rgb WheelOrSingle(const LightInfoRecord& info, uint8_t index) {
  return info.multiColor != 0 ? ColourWheel()[index] : SingleColour(info);
}

}  // namespace

// Red goes in the low byte and the level in the high one, so {255, 0, 0, 128} packs to 0x800000FF.
uint32_t PackLed(const LedColor& color) {
  return static_cast<uint32_t>(color.red) | static_cast<uint32_t>(color.green) << 8 |
         static_cast<uint32_t>(color.blue) << 16 | static_cast<uint32_t>(color.alpha) << 24;
}

// Each cast to uint8_t keeps only the low byte, which takes the four fields back out in PackLed's
// order.
LedColor UnpackLed(uint32_t packed) {
  return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
          static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
}

// Forward with limit 128: value 127 and step 1 give 128, which is not below the limit, so 0.
// Backward relies on uint8_t wrapping: value 0 and step 1 give 255, not below 128, so 127, while
// value 5 gives 4.
uint8_t Advance(uint8_t forward, uint8_t limit, uint8_t value, uint8_t step) {
  if (forward != 0) {
    const int next = value + step;
    return next < limit ? static_cast<uint8_t>(next) : 0;
  }
  const auto next = static_cast<uint8_t>(value - step);
  return next < limit ? next : static_cast<uint8_t>(limit - step);
}

LightingState::LightingState(int ledCount) {
  Resize(ledCount);
}

void LightingState::Resize(int ledCount) {
  ledCount_ = ledCount > 0 ? ledCount : 0;
  // Assigning frame_ frees the previous array, which is why the header forbids this while a
  // lighting thread runs. A count of 0 gives an empty array, and every loop over the frame then
  // does nothing.
  frame_ = std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(ledCount_));
  for (int i = 0; i < ledCount_; ++i)
    frame_[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
}

void LightingState::SetLed(int index, const LedColor& color) {
  if (index < 0 || index >= ledCount_) return;
  // Relaxed stores only make each entry whole and order nothing between entries, which is why a
  // frame read may mix two steps.
  frame_[static_cast<size_t>(index)].store(PackLed(color), std::memory_order_relaxed);
}

uint32_t LightingState::GetLedPacked(int index) const {
  if (index < 0 || index >= ledCount_) return 0;
  return frame_[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

LedColor LightingState::GetLed(int index) const {
  return UnpackLed(GetLedPacked(index));
}

void LightingState::SetAll(const LedColor& color) {
  const uint32_t packed = PackLed(color);
  // The frame and its size in locals: otherwise every store makes the loop
  // read both again, and how fast that goes depends on where the frame
  // happens to lie against the state.
  std::atomic<uint32_t>* const frame = frame_.get();
  const auto count = static_cast<size_t>(ledCount_);
  for (size_t i = 0; i < count; ++i) frame[i].store(packed, std::memory_order_relaxed);
}

uint64_t LightingState::FrameHash() const {
  // Each packed entry is xored in as one 32-bit word rather than byte by byte. An empty frame
  // hashes to the starting value.
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the packed entries
  for (int i = 0; i < ledCount_; ++i) {
    hash ^= frame_[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::vector<LedColor> LightingState::Snapshot() const {
  std::vector<LedColor> copy(static_cast<size_t>(ledCount_));
  // Entries are loaded one by one, so the copy may mix two steps like any other read.
  for (int i = 0; i < ledCount_; ++i) copy[static_cast<size_t>(i)] = GetLed(i);
  return copy;
}

void LightingState::StepBreathing(const LightInfoRecord& info) {
  // fx picks the direction. The colour moves 16 wheel entries whenever the counter lands on 0,
  // whether forward after 127 or backward from 1.
  stepCounter = Advance(info.fx, 128, stepCounter, 1);
  if (stepCounter == 0) {
    colourIndex = static_cast<uint8_t>(colourIndex + 16);
    if (colourIndex > 192) colourIndex = 0;
  }
  const uint8_t level = ScaleLevel(BreathingCurve()[stepCounter], BrightnessScale(info.light));
  SetAll(ColourAt(WheelOrSingle(info, colourIndex), level));
}

void LightingState::StepFourColorBreathing(const LightInfoRecord& info) {
  stepCounter = Advance(info.fx, 128, stepCounter, 1);
  // Each return of the counter to 0 moves on to the next of the four colours.
  if (stepCounter == 0) ++colourIndex;
  // The index may still hold a wheel position from another effect.
  if (colourIndex > 3) colourIndex = 0;
  const uint8_t level = ScaleLevel(BreathingCurve()[stepCounter], BrightnessScale(info.light));
  SetAll(ColourAt(FourColourTable()[colourIndex], level));
}

void LightingState::StepStatic(const LightInfoRecord& info) {
  SetAll(ColourAt(SingleColour(info), BrightnessScale(info.light)));
}

void LightingState::StepSpectrum(const LightInfoRecord& info) {
  // The counter is the wheel index itself, so forward it runs 0..191 and backward it wraps from 0
  // to 191.
  stepCounter = Advance(info.fx, kWheelColours, stepCounter, 1);
  SetAll(ColourAt(ColourWheel()[stepCounter], BrightnessScale(info.light)));
}

void LightingState::StepBlink(const LightInfoRecord& info, uint32_t nowMs) {
  // Unsigned subtraction keeps the period right across a clock rollover. Here stepCounter, not
  // colourIndex, holds the wheel position. It moves 16 entries on every toggle, on and off alike,
  // and 176 + 16 = 192 restarts it at 0.
  if (nowMs - blinkTick >= BlinkPeriodMs(info.speed)) {
    blinkOn = blinkOn != 0 ? 0 : 1;
    blinkTick = nowMs;
    stepCounter = static_cast<uint8_t>(stepCounter + 16);
    if (stepCounter > 191) stepCounter = 0;
  }
  if (blinkOn != 0) {
    SetAll(ColourAt(WheelOrSingle(info, stepCounter), BrightnessScale(info.light)));
  } else {
    StepOff();
  }
}

void LightingState::StepFourColorBlink(const LightInfoRecord& info, uint32_t nowMs) {
  if (nowMs - blinkTick >= BlinkPeriodMs(info.speed)) {
    blinkOn = blinkOn != 0 ? 0 : 1;
    blinkTick = nowMs;
    // The counter moves on every toggle, turning on and turning off alike.
    ++stepCounter;
  }
  // Also covers a counter left at a wheel position by another effect.
  if (stepCounter > 3) stepCounter = 0;
  if (blinkOn != 0) {
    SetAll(ColourAt(FourColourTable()[stepCounter], BrightnessScale(info.light)));
  } else {
    StepOff();
  }
}

void LightingState::StepOff() {
  SetAll(LedColor{});
}

void LightingState::FadeLevel(int led, int /*mode*/) {
  if (led < 0 || led >= kMaxLevelLeds) return;
  uint8_t& c = levels[static_cast<size_t>(led)];
  // Higher levels take larger steps: 255 goes to 215, 175, 135, 95, 65, 35, 25, 17, 9, then falls
  // by one per call to 0, where it stays. No branch subtracts more than the level holds.
  if (c >= 128) {
    c = static_cast<uint8_t>(c - 40);
  } else if ((c & 0x40) != 0) {
    c = static_cast<uint8_t>(c - 30);
  } else if ((c & 0x20) != 0) {
    c = static_cast<uint8_t>(c - 10);
  } else if (c > 16) {
    c = static_cast<uint8_t>(c - 8);
  } else if (c > 0) {
    --c;
  }
}

void LightingState::SeedLevelsFromRow() {
  // Only the first nine columns seed, into the first nine LEDs. A zero byte leaves that level as
  // it is.
  for (size_t i = 0; i < 9; ++i) {
    if (row[i] != 0) levels[i] = 255;
  }
}

void LightingState::ShiftRow(bool right) {
  // A right shift drops the last column's byte. A left shift followed by a right shift restores
  // row exactly: the saved byte returns to column 0, and column 22 had been copied into 21.
  if (right) {
    for (size_t i = kRowColumns - 1; i > 0; --i) row[i] = row[i - 1];
    row[0] = savedRowByte;
  } else {
    savedRowByte = row[0];
    for (size_t i = 1; i < kRowColumns; ++i) row[i - 1] = row[i];
  }
}

void LightingState::ClearLevels() {
  // hues and the step counters keep their values.
  levels.fill(0);
  row.fill(0);
}

int KeyboardEffectThreshold(int mode, int speed) {
  static constexpr int kFast[5] = {5, 4, 3, 2, 1};
  static constexpr int kWaves[5] = {10, 8, 6, 4, 2};
  static constexpr int kSlow[5] = {28, 23, 18, 13, 7};
  // Speed is clamped before indexing the tables, so speed 9 reads entry 4. A higher speed means
  // fewer ticks: Blink takes 18 at speed 2 and 7 at speed 4.
  const int s = speed < 0 ? 0 : (speed > 4 ? 4 : speed);
  // A mode outside a byte would change value in the cast to the uint8_t enum, so it returns 0
  // first.
  if (mode < 0 || mode > 255) return 0;
  switch (static_cast<KeyboardMode>(mode)) {
    case KeyboardMode::CentreWaves:
    case KeyboardMode::CornerWaves:
      return kWaves[s];
    case KeyboardMode::FourColorBlink:
    case KeyboardMode::Blink:
    case KeyboardMode::Snake:
    case KeyboardMode::Lines:
    case KeyboardMode::PhaseBreathing:
    case KeyboardMode::PressRipple:
      return kSlow[s];
    case KeyboardMode::ColumnWave:
    case KeyboardMode::FineColumnWave:
    case KeyboardMode::PathWave:
    case KeyboardMode::Spectrum:
    case KeyboardMode::Breathing:
    case KeyboardMode::Static:
    case KeyboardMode::PressLight:
    case KeyboardMode::ReactiveRipple:
    case KeyboardMode::ReactiveSingle:
    case KeyboardMode::Sparkle:
    case KeyboardMode::HueFlow:
    case KeyboardMode::RowWave:
    case KeyboardMode::Show:
    case KeyboardMode::RandomBreathing:
    case KeyboardMode::PresetColor:
    case KeyboardMode::Rings:
    case KeyboardMode::Custom:
    case KeyboardMode::FourColorBreathing:
    case KeyboardMode::Off:
      return kFast[s];
    // EffectList and every number without a case here land on this 0.
    default:
      return 0;  // the custom effect list, played on every pass
  }
}

}  // namespace orvik::devices
