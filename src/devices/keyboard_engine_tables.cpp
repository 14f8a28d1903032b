// The constant tables of the keyboard's effects beyond the key matrix and the
// 96-step wave: the key and snake paths, the rings around G, the frames of
// the sweeping lines, the rain and the pairs, the column table with its
// levels, the sparkle's shuffle and the two further curves. The frames and
// tables that are ours to choose are made from the key matrix, so that each
// one sweeps across the keys that are there.
#include <cstddef>

#include "devices/keyboard_effects.h"
#include "devices/lighting_tables.h"

namespace orvik::devices {
namespace {

constexpr uint8_t N = kNoLed;

// A table of LED indexes from a list; the rest of the table is `fill`.
template <size_t Size>
constexpr std::array<uint8_t, Size> Padded(std::initializer_list<int> leds, uint8_t fill) {
  std::array<uint8_t, Size> table{};
  for (auto& entry : table) entry = fill;
  size_t i = 0;
  for (int led : leds) {
    if (i == Size) break;
    table[i++] = static_cast<uint8_t>(led);
  }
  return table;
}

// Appends first, first + step, ... up to and including last.
struct Run {
  int first;
  int last;
};

template <size_t Size>
constexpr std::array<uint8_t, Size> FromRuns(std::initializer_list<Run> runs, uint8_t fill) {
  std::array<uint8_t, Size> table{};
  for (auto& entry : table) entry = fill;
  size_t i = 0;
  for (const Run& run : runs) {
    const int step = run.last >= run.first ? 1 : -1;
    for (int led = run.first;; led += step) {
      if (i < Size) table[i++] = static_cast<uint8_t>(led);
      if (led == run.last) break;
    }
  }
  return table;
}

constexpr std::array<uint8_t, kPathLength> kKeyPath =
    FromRuns<kPathLength>({{15, 0},  // function row, right to left
                           {21, 21},
                           {42, 42},
                           {63, 63},
                           {84, 84},
                           {105, 105},  // down the left side
                           {106, 109},
                           {125, 125},
                           {110, 119},  // bottom row to the right
                           {41, 22},    // number row, right to left
                           {43, 43},
                           {64, 64},
                           {102, 102},
                           {85, 99},  // to the shift row
                           {78, 78},
                           {61, 44},  // back along the tab row
                           {65, 74},
                           {62, 62},
                           {75, 77}},  // the home row
                          N);

constexpr std::array<uint8_t, kPathLength> kSnakePath = FromRuns<kPathLength>({{0, 15},
                                                                               {17, 20},
                                                                               {41, 21},
                                                                               {42, 61},
                                                                               {119, 119},
                                                                               {78, 75},
                                                                               {N, N},
                                                                               {74, 63},
                                                                               {84, 84},
                                                                               {N, N},
                                                                               {85, 99},
                                                                               {118, 105}},
                                                                              N);

constexpr std::array<std::array<uint8_t, kRingLeds>, kRings> kRingTable{{
    Padded<kRingLeds>({50}, kNoTableLed),
    Padded<kRingLeds>({29, 30, 51, 71, 70, 49}, kNoTableLed),
    Padded<kRingLeds>({6, 7, 8, 31, 52, 72, 92, 91, 90, 69, 48, 28}, kNoTableLed),
    Padded<kRingLeds>({5, 9, 32, 53, 73, 93, 109, 108, 89, 68, 47, 27}, kNoTableLed),
    Padded<kRingLeds>({4, 10, 33, 54, 74, 94, 110, 88, 67, 46, 26}, kNoTableLed),
    Padded<kRingLeds>({3, 11, 34, 55, 62, 75, 95, 111, 87, 66, 45, 25}, kNoTableLed),
    Padded<kRingLeds>({2, 12, 35, 56, 113, 112, 86, 65, 44, 24, 126}, kNoTableLed),
    Padded<kRingLeds>({1, 13, 44, 36, 57, 96, 114, 107, 85, 64, 43, 23}, kNoTableLed),
    Padded<kRingLeds>({22, 14, 37, 58, 115, 106, 84, 63, 42, 22, 102}, kNoTableLed),
    Padded<kRingLeds>({0, 15, 105, 21}, kNoTableLed),
    Padded<kRingLeds>({}, kNoTableLed),
    Padded<kRingLeds>({}, kNoTableLed),
}};

// The LED of a matrix cell as a table entry: none outside or on a gap.
uint8_t CellEntry(int column, int row) {
  const uint8_t key = CellKey(column, row);
  return IsKeyLed(key) ? key : kNoTableLed;
}

}  // namespace

const std::array<uint8_t, kPathLength>& KeyPath() {
  return kKeyPath;
}

bool FilterPathLed(int led) {
  static const std::array<bool, kMaxLevelLeds> kOnPath = [] {
    std::array<bool, kMaxLevelLeds> on{};
    for (uint8_t entry : kKeyPath) {
      if (IsKeyLed(entry)) on[entry] = true;
    }
    return on;
  }();
  return led >= 0 && led < kMaxLevelLeds && kOnPath[static_cast<size_t>(led)];
}

const std::array<uint8_t, kPathLength>& SnakePath() {
  return kSnakePath;
}

const std::array<std::array<uint8_t, kRingLeds>, kRings>& Rings() {
  return kRingTable;
}

MatrixCell KeyCell(int key) {
  static const std::array<MatrixCell, kMaxLevelLeds> kCells = [] {
    std::array<MatrixCell, kMaxLevelLeds> cells{};
    const auto& matrix = KeyMatrix();
    for (int c = 0; c < kMatrixColumns; ++c) {
      for (int r = 0; r < kMatrixRows; ++r) {
        const uint8_t led = matrix[static_cast<size_t>(c)][static_cast<size_t>(r)];
        if (IsKeyLed(led) && !cells[led].Valid()) cells[led] = {c, r};
      }
    }
    return cells;
  }();
  if (key < 0 || key >= kMaxLevelLeds) return {};
  return kCells[static_cast<size_t>(key)];
}

uint8_t CellKey(int column, int row) {
  if (column < 0 || column >= kMatrixColumns || row < 0 || row >= kMatrixRows) return kNoLed;
  return KeyMatrix()[static_cast<size_t>(column)][static_cast<size_t>(row)];
}

const std::array<std::array<uint8_t, kSweepLeds>, kSweepFrames>& SweepFrames() {
  // Frames 0..25: a line leaning right ("/"), two keys wide, from beyond the
  // left edge to beyond the right one; frames 26..51: leaning left, back.
  static const auto kFrames = [] {
    std::array<std::array<uint8_t, kSweepLeds>, kSweepFrames> frames{};
    constexpr int kHalf = kSweepFrames / 2;
    for (int f = 0; f < kSweepFrames; ++f) {
      const bool out = f < kHalf;
      // The way back is the way out mirrored.
      const int base = out ? f - 3 : kMatrixColumns + 2 - (f - kHalf);
      for (int r = 0; r < kMatrixRows; ++r) {
        const int lean = (kMatrixRows - 1 - r) / 2;
        const int column = out ? base + lean : base - lean;
        const int next = out ? column + 1 : column - 1;
        frames[static_cast<size_t>(f)][static_cast<size_t>(2 * r)] = CellEntry(column, r);
        frames[static_cast<size_t>(f)][static_cast<size_t>(2 * r + 1)] = CellEntry(next, r);
      }
    }
    return frames;
  }();
  return kFrames;
}

const std::array<std::array<uint8_t, kRainLeds>, kRainFrames>& RainFrames() {
  // A slanted streak, one key a row, moving one column to the right a frame.
  static const auto kFrames = [] {
    std::array<std::array<uint8_t, kRainLeds>, kRainFrames> frames{};
    for (int f = 0; f < kRainFrames; ++f) {
      for (int r = 0; r < kMatrixRows; ++r) {
        frames[static_cast<size_t>(f)][static_cast<size_t>(r)] = CellEntry(f + 1 + r / 2, r);
      }
    }
    return frames;
  }();
  return kFrames;
}

const std::array<std::array<uint8_t, 2>, kPairs>& PairTable() {
  // One key moving right along the home row, one moving left along the
  // shift row; they pass in the middle (pair 11 lights key 52).
  static const auto kTable = [] {
    std::array<std::array<uint8_t, 2>, kPairs> pairs{};
    for (int i = 0; i < kPairs; ++i) {
      pairs[static_cast<size_t>(i)] = {CellEntry(i, 2), CellEntry(kMatrixColumns - 1 - i, 3)};
    }
    return pairs;
  }();
  return kTable;
}

const std::array<std::array<uint8_t, kColumnEntries>, kMatrixColumns>& ColumnTable() {
  static const auto kTable = [] {
    std::array<std::array<uint8_t, kColumnEntries>, kMatrixColumns> table{};
    for (int c = 0; c < kMatrixColumns; ++c) {
      auto& column = table[static_cast<size_t>(c)];
      column.fill(kNoTableLed);
      for (int r = 0; r < kMatrixRows; ++r) column[static_cast<size_t>(r)] = CellEntry(c, r);
    }
    return table;
  }();
  return kTable;
}

const std::array<std::array<uint8_t, kColumnEntries>, kMatrixColumns>& ColumnLevels() {
  // Even levels (mode 15 adds 2 a step), 4 steps apart from column to column
  // and 12 from row to row: the breathing runs diagonally across.
  static const auto kTable = [] {
    std::array<std::array<uint8_t, kColumnEntries>, kMatrixColumns> table{};
    for (int c = 0; c < kMatrixColumns; ++c) {
      for (int j = 0; j < kColumnEntries; ++j) {
        table[static_cast<size_t>(c)][static_cast<size_t>(j)] =
            static_cast<uint8_t>((8 * c + 24 * j) % kBreathing2Steps);
      }
    }
    return table;
  }();
  return kTable;
}

const std::array<uint8_t, kPathLength>& SparkleShuffle() {
  // Steps of 41 through the 107 keyed path positions visit each of them
  // before any repeats; the picks past 106 land on early ones again.
  static const auto kTable = [] {
    int keyed = 0;
    while (keyed < kPathLength && IsKeyLed(kKeyPath[static_cast<size_t>(keyed)])) ++keyed;
    std::array<uint8_t, kPathLength> table{};
    for (int i = 0; i < kPathLength; ++i) {
      table[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 41) % keyed);
    }
    return table;
  }();
  return kTable;
}

const std::array<uint8_t, 240>& WaveCurve240() {
  static const std::array<uint8_t, 240> kCurve = [] {
    // A quicker start than the breathing curve, then its rise from 65.
    static constexpr uint8_t kStart[13] = {10, 12, 14, 18, 22, 27, 33, 39, 45, 49, 53, 57, 61};
    std::array<uint8_t, 48> rise{};
    for (size_t i = 0; i < 13; ++i) rise[i] = kStart[i];
    for (size_t i = 13; i < rise.size(); ++i) rise[i] = BreathingCurve()[i + 16];
    std::array<uint8_t, 240> curve{};
    for (size_t i = 0; i < rise.size(); ++i) {
      curve[i] = rise[i];
      curve[95 - i] = rise[i];
    }
    return curve;
  }();
  return kCurve;
}

const std::array<uint8_t, kBreathing2Steps>& BreathingCurve2() {
  static const std::array<uint8_t, kBreathing2Steps> kCurve = [] {
    static constexpr uint8_t kRise[25] = {0,   4,   8,   14,  22,  33,  45,  61,  77,
                                          84,  100, 110, 120, 130, 140, 150, 158, 166,
                                          175, 182, 191, 204, 220, 234, 255};
    std::array<uint8_t, kBreathing2Steps> curve{};
    size_t i = 0;
    for (uint8_t level : kRise) curve[i++] = level;
    // The breathing curve's fall, from its second 255 down to 0.
    for (size_t b = 64; b < BreathingCurve().size(); ++b) curve[i++] = BreathingCurve()[b];
    return curve;
  }();
  return kCurve;
}

}  // namespace orvik::devices
