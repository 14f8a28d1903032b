/*
 * Paints one frame of each geometry-bound effect: each function reads the brightness level from
 * the record's light value and writes colours into the state's frame, either by column or row
 * through LedGrid or one LED at a time. The two waves move the state's step counter through
 * Advance and derive every column's or row's colour from that counter plus a fixed offset per
 * column or row, so one counter drives the whole frame.
 */
#include "devices/lighting_steps.h"

#include "devices/lighting_tables.h"

namespace orvik::devices {

void StepColumnWave(LightingState& state, const LightInfoRecord& info, const LedGrid& grid) {
  const uint8_t scale = BrightnessScale(info.light);
  const auto& wheel = ColourWheel();
  if (info.multiColor) {
    state.stepCounter = Advance(info.fx, kWheelColours, state.stepCounter, 1);
    // Column 0 shows the wheel entry one past the counter and each next column seven entries on:
    // at counter 190, h starts at 191 and column 1 gets (191 + 7) % 192 = 6.
    int h = (state.stepCounter + 1) % kWheelColours;
    for (int c = 0; c < grid.columns; ++c) {
      grid.SetColumn(state, c, ColourAt(wheel[static_cast<size_t>(h)], scale));
      h = (h + 7) % kWheelColours;
    }
    return;
  }
  const auto& wave = WaveCurve96();
  state.stepCounter = Advance(info.fx, 96, state.stepCounter, 1);
  // Same walk over the 96 wave levels; each level is scaled by the brightness before it lights the
  // single colour.
  int w = (state.stepCounter + 1) % 96;
  for (int c = 0; c < grid.columns; ++c) {
    grid.SetColumn(state, c,
                   ColourAt(SingleColour(info), ScaleLevel(wave[static_cast<size_t>(w)], scale)));
    w = (w + 7) % 96;
  }
}

void StepRowWave(LightingState& state, const LightInfoRecord& info, const LedGrid& grid) {
  const uint8_t scale = BrightnessScale(info.light);
  state.stepCounter = Advance(info.fx, kWheelColours, state.stepCounter, 1);
  int h = (state.stepCounter + 1) % kWheelColours;
  for (int r = 0; r < grid.rows; ++r) {
    grid.SetRow(state, r, ColourAt(ColourWheel()[static_cast<size_t>(h)], scale));
    h = (h + 24) % kWheelColours;
  }
}

void StepHueFlow(LightingState& state, const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  for (size_t k = 0; k < state.hues.size(); ++k) {
    uint8_t& hue = state.hues[k];
    // Wraps at kWheelColours rather than 256, so a hue stays among the 192 distinct colours: 191
    // steps to 0.
    hue = static_cast<uint8_t>(hue + 1 >= kWheelColours ? 0 : hue + 1);
    state.SetLed(static_cast<int>(k), ColourAt(ColourWheel()[hue], scale));
  }
}

void StepCustom(LightingState& state, const LightInfoRecord& info) {
  const uint8_t level = BrightnessScale(info.light);
  for (int i = 0; i < state.LedCount(); ++i) {
    LedColor c = state.GetLed(i);
    // Only alpha changes and each LED's RGB is kept, so every call reapplies the current
    // brightness to the stored colours.
    c.alpha = level;
    state.SetLed(i, c);
  }
}

}  // namespace orvik::devices
