// Lighting steps that every device kind runs over its own LEDs, laid out as
// its geometry says: a grid of columns and rows of LED indexes. The
// keyboard's grid is its key matrix; a strip of LEDs (a mouse, a mouse pad,
// a headset) is one row with an LED a column, so that a wave across the
// columns runs along the strip. Each step writes the frame of a
// LightingState it does not own and its counters; the caller holds the
// device's lighting lock. Most steps that need no geometry (breathing,
// spectrum, blink, the row and levels of the flows) are LightingState's.
#pragma once

#include <cstdint>

#include "devices/lighting_state.h"

namespace orvik::devices {

// Columns x rows of LED indexes, column after column (the LEDs of column c
// are cells[c x rows .. c x rows + rows - 1]). An entry of kNoLed or above
// is a cell without an LED.
struct LedGrid {
  const uint8_t* cells = nullptr;
  int columns = 0;
  int rows = 0;

  // Every LED of a column, or of a row, in one colour (nothing outside the
  // grid).
  // Inline: the waves call them for every column or row of every step.
  void SetColumn(LightingState& state, int column, const LedColor& colour) const {
    if (column < 0 || column >= columns) return;
    const uint8_t* cell = cells + column * rows;
    for (int r = 0; r < rows; ++r) {
      if (cell[r] < kNoLed) state.SetLed(cell[r], colour);
    }
  }
  void SetRow(LightingState& state, int row, const LedColor& colour) const {
    if (row < 0 || row >= rows) return;
    for (int c = 0; c < columns; ++c) {
      const uint8_t led = cells[c * rows + row];
      if (led < kNoLed) state.SetLed(led, colour);
    }
  }
};

// A wave across the columns: with MultiColor, wheel colours seven entries
// apart from column to column; without, the single colour rising and
// falling along the 96-step wave, seven steps a column. The counter moves
// one step a call, the way Fx says.
void StepColumnWave(LightingState& state, const LightInfoRecord& info, const LedGrid& grid);

// A wave across the rows: wheel colours 24 entries apart from row to row
// (with and without MultiColor). The counter moves one step a call, the
// way Fx says.
void StepRowWave(LightingState& state, const LightInfoRecord& info, const LedGrid& grid);

// Every LED's hue moves one wheel entry on (the first kMaxLevelLeds, which
// keep one); the LED shows it at the brightness's level.
void StepHueFlow(LightingState& state, const LightInfoRecord& info);

// Every LED keeps its colour (the user's own, per LED) and takes the
// brightness's level.
void StepCustom(LightingState& state, const LightInfoRecord& info);

}  // namespace orvik::devices
