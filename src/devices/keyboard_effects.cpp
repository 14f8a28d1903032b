/*
 * Holds the keyboard's key layout as a matrix of columns and rows of key indexes. It also flattens
 * that matrix, once, into a static LedGrid view.
 */
#include "devices/keyboard_effects.h"

#include "devices/lighting_tables.h"

namespace orvik::devices {

// Indexed [column][row]. The value 126 fills positions that hold no other key, and it lies outside
// the key indexes 0..125.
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

const LedGrid& KeyGrid() {
  // Copied column by column, so each column's rows end up contiguous in the flat array.
  static const std::array<uint8_t, kMatrixColumns * kMatrixRows> kCells = [] {
    std::array<uint8_t, kMatrixColumns * kMatrixRows> cells{};
    size_t i = 0;
    for (const auto& column : KeyMatrix()) {
      for (uint8_t led : column) cells[i++] = led;
    }
    return cells;
  }();
  // kCells is a function-local static, so the data it hands to the grid outlives every call that
  // returns kGrid.
  static const LedGrid kGrid{kCells.data(), kMatrixColumns, kMatrixRows};
  return kGrid;
}

}  // namespace orvik::devices
