// What an on-screen key shows for its assignment: language text ids from the
// key tables (keyboard keys, mouse buttons, sensitivity, editing shortcuts,
// media and web keys, system keys), or a macro's name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/profile_records.h"

namespace orvik::devices {

// One row of the keyboard-key table: the virtual-key code used to match
// captured keys, the assignment, and the caption's text id.
struct KeyboardKeyRow {
  uint16_t virtualKey;
  uint8_t type;
  uint8_t p1;
  uint8_t p2;
  const char* textId;  // "keyboard_key_" + name
};
inline constexpr size_t kKeyboardKeyRows = 142;
const std::array<KeyboardKeyRow, kKeyboardKeyRows>& KeyboardKeyTable();

// A row of the smaller assignment tables (mouse buttons, sensitivity, mouse
// functions, editing shortcuts, consumer keys, system keys).
struct AssignmentRow {
  uint8_t type;
  uint8_t p1;
  uint8_t p2;
  const char* textId;
};
const std::vector<AssignmentRow>& MouseButtonRows();    // 0x10, in panel order
const std::vector<AssignmentRow>& DpiRows();            // 0x13
const std::vector<AssignmentRow>& MouseFunctionRows();  // 0x14, 0x16, 0x23, 0xA0 ...
const std::vector<AssignmentRow>& EditingRows();        // 0x22
const std::vector<AssignmentRow>& ConsumerRows();       // 0x30, p1 low / p2 high usage byte
const std::vector<AssignmentRow>& SystemRows();         // 0x40
// The key assignment panel's shortcut list: LCtrl (p1 0x01) with O, N, Z, S,
// C, X, V, F, A, "-", "="; textId is the plain key's caption.
const std::vector<AssignmentRow>& ShortcutRows();

enum class CaptionKind {
  None,     // the key keeps whatever caption it had
  TextIds,  // resolve every id through the language file, join with "+"
  Literal,  // show the text as it is (a macro's name, the fallback "关闭")
};
struct KeyCaption {
  CaptionKind kind = CaptionKind::None;
  std::vector<std::string> parts;
};

// The caption of an assignment on the keyboard. macroNames are the names of
// the device's macro list in order (for types 0x70 and 0x71).
//
// A keyboard usage (0x00 or 0x20) that is no row of the keyboard-key table
// reads as the names of its set modifier bits in row order followed by its
// plain key (when p2 is not 0); 0/0 is "close_text". Special functions (0xA0)
// and M keys (0xD0) take the mouse function row of the same type and p1, else
// the keyboard-key row with the same type, p1 and p2. Types the keyboard keeps
// as stored (0x15, 0x21, 0x50, 0x60, 0xB0, 0xC0) and gun keys (0x72) have no
// caption; any other unknown type shows "关闭".
KeyCaption CaptionForAssignment(const settings::KeyAssignmentEntry& entry,
                                const std::vector<std::string>& macroNames);

// The text id of key index k's factory assignment (its legend); empty when
// the key has none in the keyboard-key table (positions without a key, the
// special key 17) or k is outside 0..125.
std::string DefaultCaptionId(int keyIndex);

}  // namespace orvik::devices
