// Finding a captured key in the key table: the keyboard scan code (set 1)
// and extended-key flag of each row that can be captured (rows 0..112), and
// the scan code of each Linux input key code (the X key code minus 8), so a
// key pressed on any keyboard finds the row of the key it is.
#pragma once

#include <cstdint>
#include <optional>

namespace orvik::devices {

struct ScanKey {
  uint8_t scan = 0;
  bool extended = false;
  bool operator==(const ScanKey&) const = default;
};

// Rows 0..112 of the key table can be captured; the others cannot.
inline constexpr int kCapturableKeyRows = 113;

// The scan code a row is found by; nothing for a row that cannot be
// captured (or outside the table).
std::optional<ScanKey> ScanKeyOfRow(int row);
// The row a captured key is found at; -1 when no row has it.
int FindCapturedKeyRow(const ScanKey& key);
// The scan code of a Linux input key code (KEY_* of linux/input-event-codes.h);
// nothing for a key the key table has no row for.
std::optional<ScanKey> ScanKeyOfLinuxKey(int linuxKeyCode);

}  // namespace orvik::devices
