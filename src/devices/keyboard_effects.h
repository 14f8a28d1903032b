// The keyboard's own lighting effects, drawn into the live frame of the
// on-screen keyboard. The keyboard runs the same effects in its firmware;
// the page shows what the chosen mode, speed, brightness, direction and
// colours do.
#pragma once

#include <array>
#include <cstdint>

#include "devices/lighting_state.h"
#include "devices/lighting_steps.h"

namespace orvik::devices {

// The keyboard as 23 columns x 6 rows of key indexes (= LED indexes); 126
// marks an empty cell. Row 0 is the function-key row.
inline constexpr int kMatrixColumns = 23;
inline constexpr int kMatrixRows = 6;
const std::array<std::array<uint8_t, kMatrixRows>, kMatrixColumns>& KeyMatrix();
// The key matrix as the keyboard's LED grid: its columns and rows are the
// matrix's.
const LedGrid& KeyGrid();

// The other constant tables of the keyboard's effects. An entry of 126 or
// 255 in a table of LED indexes is no LED; IsKeyLed tells the two apart.
inline constexpr uint8_t kNoTableLed = 255;
inline constexpr bool IsKeyLed(uint8_t led) { return led < kMaxLevelLeds; }

// The keys in snake order (function row right to left, down the left side,
// along the bottom row, then the rows above back and forth); 107 keys, then
// 19 entries without one. The path waves walk it and some effects light
// only the keys on it.
inline constexpr int kPathLength = 126;
const std::array<uint8_t, kPathLength>& KeyPath();
// Whether an LED is on the key path.
bool FilterPathLed(int led);
// The path of the snake (Snake): the rows left to right and back, with
// gaps, then no LED up to its end.
const std::array<uint8_t, kPathLength>& SnakePath();
// Twelve rings of up to 12 LEDs around key 50 (G), from the inside out.
inline constexpr int kRings = 12;
inline constexpr int kRingLeds = 12;
const std::array<std::array<uint8_t, kRingLeds>, kRings>& Rings();
// Lines: 52 frames of 12 LEDs, a slanted line sweeping to the right and
// back to the left.
inline constexpr int kSweepFrames = 52;
inline constexpr int kSweepLeds = 12;
const std::array<std::array<uint8_t, kSweepLeds>, kSweepFrames>& SweepFrames();
// Show: 20 frames of a slanted rain line crossing the keyboard, and 16
// pairs of keys that pass each other on the home and shift rows.
inline constexpr int kRainFrames = 20;
inline constexpr int kRainLeds = 6;
const std::array<std::array<uint8_t, kRainLeds>, kRainFrames>& RainFrames();
inline constexpr int kPairs = 16;
const std::array<std::array<uint8_t, 2>, kPairs>& PairTable();
// RandomBreathing and PhaseBreathing: the LEDs of each matrix column (7 entries a column) and
// the starting level of each, so that the breathing runs across the
// keyboard diagonally.
inline constexpr int kColumnEntries = 7;
const std::array<std::array<uint8_t, kColumnEntries>, kMatrixColumns>& ColumnTable();
const std::array<std::array<uint8_t, kColumnEntries>, kMatrixColumns>& ColumnLevels();
// Sparkle: where each random pick 0..125 lands on the key path (always on
// a key).
const std::array<uint8_t, kPathLength>& SparkleShuffle();

// 240 levels: a breathing shape from 10 up to 255 and back to 10 in the
// first 96, then dark.
const std::array<uint8_t, 240>& WaveCurve240();
// 192 levels for the per-key breathing of RandomBreathing and PhaseBreathing: a quick rise to
// 255, the breathing curve's fall to 0, then dark.
inline constexpr int kBreathing2Steps = 192;
const std::array<uint8_t, kBreathing2Steps>& BreathingCurve2();

// The cell of a key in the matrix.
struct MatrixCell {
  int column = -1;
  int row = -1;
  bool Valid() const { return column >= 0; }
};
// Where key sits in the matrix; an invalid cell for a key outside it (or an
// index outside 0..125).
MatrixCell KeyCell(int key);
// The key of a cell, or kNoLed outside the matrix or for an empty cell.
uint8_t CellKey(int column, int row);

}  // namespace orvik::devices
