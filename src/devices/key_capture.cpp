#include "devices/key_capture.h"

#include <array>
#include <utility>

namespace orvik::devices {
namespace {

constexpr ScanKey P(uint8_t scan) { return {scan, false}; }
constexpr ScanKey E(uint8_t scan) { return {scan, true}; }

// Rows 0..112 of the key table, in row order.
constexpr std::array<ScanKey, kCapturableKeyRows> kRowScan{{
    // 0-7: modifiers (Right Shift is found as "36 e", as its row says).
    P(0x1D), P(0x2A), P(0x38), E(0x5B), E(0x1D), E(0x36), E(0x38), E(0x5C),
    // 8-33: A..Z.
    P(0x1E), P(0x30), P(0x2E), P(0x20), P(0x12), P(0x21), P(0x22), P(0x23), P(0x17),
    P(0x24), P(0x25), P(0x26), P(0x32), P(0x31), P(0x18), P(0x19), P(0x10), P(0x13),
    P(0x1F), P(0x14), P(0x16), P(0x2F), P(0x11), P(0x2D), P(0x15), P(0x2C),
    // 34-43: 1..9, 0.
    P(0x02), P(0x03), P(0x04), P(0x05), P(0x06), P(0x07), P(0x08), P(0x09), P(0x0A), P(0x0B),
    // 44-60: Enter, Esc, Backspace, Tab, Space, - = [ ] \ ; ' ` , . / Caps Lock.
    P(0x1C), P(0x01), P(0x0E), P(0x0F), P(0x39), P(0x0C), P(0x0D), P(0x1A), P(0x1B),
    P(0x2B), P(0x27), P(0x28), P(0x29), P(0x33), P(0x34), P(0x35), P(0x3A),
    // 61-72: F1..F12.
    P(0x3B), P(0x3C), P(0x3D), P(0x3E), P(0x3F), P(0x40), P(0x41), P(0x42), P(0x43), P(0x44),
    P(0x57), P(0x58),
    // 73-86: Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End,
    // Page Down, Right, Left, Down, Up, Num Lock.
    E(0x37), P(0x46), P(0x45), E(0x52), E(0x47), E(0x49), E(0x53), E(0x4F), E(0x51),
    E(0x4D), E(0x4B), E(0x50), E(0x48), E(0x45),
    // 87-102: the keypad: / * - + Enter 1..9 0 .
    E(0x35), P(0x37), P(0x4A), P(0x4E), E(0x1C), P(0x4F), P(0x50), P(0x51), P(0x4B),
    P(0x4C), P(0x4D), P(0x47), P(0x48), P(0x49), P(0x52), P(0x53),
    // 103-112: Menu, and the keys of national layouts.
    E(0x5D), P(0x56), P(0x73), P(0x7D), P(0x7E), P(0x7B), P(0x79), P(0x70), P(0x71), P(0x72),
}};

// Linux input key codes whose scan code is not the code itself (codes 1..88
// are the set-1 scan codes of their keys).
constexpr std::pair<int, ScanKey> kLinuxKeys[] = {
    {54, E(0x36)},   // KEY_RIGHTSHIFT: found as its row says
    {69, E(0x45)},   // KEY_NUMLOCK
    {89, P(0x73)},   // KEY_RO
    {92, P(0x79)},   // KEY_HENKAN
    {93, P(0x70)},   // KEY_KATAKANAHIRAGANA
    {94, P(0x7B)},   // KEY_MUHENKAN
    {96, E(0x1C)},   // KEY_KPENTER
    {97, E(0x1D)},   // KEY_RIGHTCTRL
    {98, E(0x35)},   // KEY_KPSLASH
    {99, E(0x37)},   // KEY_SYSRQ (Print Screen)
    {100, E(0x38)},  // KEY_RIGHTALT
    {102, E(0x47)},  // KEY_HOME
    {103, E(0x48)},  // KEY_UP
    {104, E(0x49)},  // KEY_PAGEUP
    {105, E(0x4B)},  // KEY_LEFT
    {106, E(0x4D)},  // KEY_RIGHT
    {107, E(0x4F)},  // KEY_END
    {108, E(0x50)},  // KEY_DOWN
    {109, E(0x51)},  // KEY_PAGEDOWN
    {110, E(0x52)},  // KEY_INSERT
    {111, E(0x53)},  // KEY_DELETE
    {119, P(0x45)},  // KEY_PAUSE
    {121, P(0x7E)},  // KEY_KPCOMMA
    {122, P(0x72)},  // KEY_HANGEUL
    {123, P(0x71)},  // KEY_HANJA
    {124, P(0x7D)},  // KEY_YEN
    {125, E(0x5B)},  // KEY_LEFTMETA
    {126, E(0x5C)},  // KEY_RIGHTMETA
    {127, E(0x5D)},  // KEY_COMPOSE (Menu)
};

}  // namespace

std::optional<ScanKey> ScanKeyOfRow(int row) {
  if (row < 0 || row >= kCapturableKeyRows) return std::nullopt;
  return kRowScan[static_cast<size_t>(row)];
}

int FindCapturedKeyRow(const ScanKey& key) {
  for (int row = 0; row < kCapturableKeyRows; ++row) {
    if (kRowScan[static_cast<size_t>(row)] == key) return row;
  }
  return -1;
}

std::optional<ScanKey> ScanKeyOfLinuxKey(int linuxKeyCode) {
  for (const auto& [code, key] : kLinuxKeys) {
    if (code == linuxKeyCode) return key;
  }
  std::optional<ScanKey> key;
  if (linuxKeyCode >= 1 && linuxKeyCode <= 88) key = P(static_cast<uint8_t>(linuxKeyCode));
  // Only keys the key table has a row for.
  if (key && FindCapturedKeyRow(*key) < 0) key.reset();
  return key;
}

}  // namespace orvik::devices
