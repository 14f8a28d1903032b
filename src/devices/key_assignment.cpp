/*
 * Converts between the key panel's controls (KeyPanelState) and the assignment entry a key stores.
 * BuildKeyAssignment encodes the chosen category into a type byte with p1 and p2.
 * ShowKeyAssignment decodes an entry back into panel state and returns the category to show.
 * CaptureKey fills state and an entry from a key typed into the capture edit. Combo indexes map to
 * the mouse, DPI, media, system and shortcut row tables in both directions, so the state fields
 * written on decode are the ones read on encode.
 */
#include "devices/key_assignment.h"

#include <algorithm>
#include <array>

namespace orvik::devices {

namespace {

using settings::KeyAssignmentEntry;

// Type bytes of the entry; each selects how p1 and p2 are read.
constexpr uint8_t kTypeMouseButton = 0x10;
constexpr uint8_t kTypeSwing = 0x11;
constexpr uint8_t kTypeWheel = 0x12;
constexpr uint8_t kTypeDpi = 0x13;
constexpr uint8_t kTypeFire = 0x14;
constexpr uint8_t kTypeKey = 0x20;
constexpr uint8_t kTypeConsumer = 0x30;
constexpr uint8_t kTypeSystem = 0x40;
constexpr uint8_t kTypeMacro = 0x70;
constexpr uint8_t kTypeMacroRepeat = 0x71;
constexpr uint8_t kTypeGunKey = 0x72;
constexpr uint8_t kTypeShortcutGroup = 0xB0;

// Rows of KeyboardKeyTable below this index are treated as modifier keys when capturing and
// decoding.
constexpr int kModifierRows = 8;
// Counts use 7 bits; the eighth holds the direction.
constexpr int kMaxCount = 127;
constexpr int kMaxNibble = 15;
constexpr int kMaxByte = 255;

int Category(KeyFunctionCategory c) {
  return static_cast<int>(c);
}

uint8_t Clamped(int value, int low, int high) {
  return static_cast<uint8_t>(std::clamp(value, low, high));
}

// Delay in the high nibble, speed in the low one.
uint8_t TimingByte(int delay, int speed) {
  // Each half is clamped to 0..15: delay 3 with speed 20 gives 0x3F.
  return static_cast<uint8_t>(Clamped(delay, 0, kMaxNibble) << 4 | Clamped(speed, 0, kMaxNibble));
}

// The row of a table at a combo index, as an assignment; nothing for no
// selection.
std::optional<KeyAssignmentEntry> TableRow(const std::vector<AssignmentRow>& rows, int index) {
  // An index outside the table, including -1 for no selection, gives nothing, and callers then
  // keep the current assignment.
  if (index < 0 || static_cast<size_t>(index) >= rows.size()) return std::nullopt;
  const AssignmentRow& row = rows[static_cast<size_t>(index)];
  return KeyAssignmentEntry{0, row.type, row.p1, row.p2, 0};
}

// The index of the first row whose p1 and p2 are the entry's; -1 when none.
int FindTableRow(const std::vector<AssignmentRow>& rows, const KeyAssignmentEntry& entry) {
  for (size_t i = 0; i < rows.size(); ++i) {
    // The type is not compared, and the first row with equal p1 and p2 wins.
    if (rows[i].p1 == entry.p1 && rows[i].p2 == entry.p2) return static_cast<int>(i);
  }
  return -1;
}

int ModifierP1(int option) {
  // Option 1 gives bit 0x01, 2 gives 0x02, 3 gives 0x04; 0 or below gives no modifier.
  return option <= 0 ? 0 : 1 << (option - 1);
}

}  // namespace

const std::vector<AssignmentRow>& MediaRows() {
  static const std::vector<AssignmentRow> kRows = [] {
    // Each usage is split into p1 (low byte) and p2 (high byte): 0x0183 gives p1 0x83 and p2 0x01.
    constexpr std::array<uint16_t, 18> kUsages{0x0183, 0x00CD, 0x00B7, 0x00B6, 0x00B5, 0x00EA,
                                               0x00E9, 0x00E2, 0x0223, 0x0227, 0x0226, 0x0224,
                                               0x0225, 0x022A, 0x0221, 0x0194, 0x0192, 0x018A};
    std::vector<AssignmentRow> rows;
    for (uint16_t usage : kUsages) {
      const auto p1 = static_cast<uint8_t>(usage & 0xFF);
      const auto p2 = static_cast<uint8_t>(usage >> 8);
      const char* textId = "";
      for (const KeyboardKeyRow& key : KeyboardKeyTable()) {
        // The last consumer key with the same bytes supplies the text id; it stays empty when none
        // matches.
        if (key.type == kTypeConsumer && key.p1 == p1 && key.p2 == p2) textId = key.textId;
      }
      rows.push_back({kTypeConsumer, p1, p2, textId});
    }
    return rows;
  }();
  return kRows;
}

KeyAssignmentEntry BuildKeyAssignment(const KeyPanelState& state, const KeyAssignmentEntry& current,
                                      const KeyAssignmentEntry& defaults, int macroCount) {
  auto row = [&](const std::vector<AssignmentRow>& rows, int index) {
    // An unset or out-of-range combo leaves the key's current assignment unchanged.
    return TableRow(rows, index).value_or(current);
  };
  switch (static_cast<KeyFunctionCategory>(state.category)) {
    case KeyFunctionCategory::Default:
      return defaults;
    case KeyFunctionCategory::MouseButton:
      return row(MouseButtonRows(), state.mouseButton);
    case KeyFunctionCategory::Sensitivity:
      return row(DpiRows(), state.sensitivity);
    case KeyFunctionCategory::Media:
      return row(MediaRows(), state.media);
    case KeyFunctionCategory::System:
      return row(SystemRows(), state.system);
    case KeyFunctionCategory::Shortcut:
      return row(ShortcutRows(), state.shortcut);
    case KeyFunctionCategory::Swing: {
      // Right is sign and magnitude: count 1 is 0x81.
      const uint8_t count = Clamped(state.swingCount, 1, kMaxCount);
      // Count is held to 1..127; 1 to the left gives 0x01, and 1 to the right gives 0x81.
      const uint8_t p2 = state.swingDirection == 1 ? static_cast<uint8_t>(0x80 | count) : count;
      return {0, kTypeSwing, TimingByte(state.swingDelay, state.swingSpeed), p2, 0};
    }
    case KeyFunctionCategory::Wheel: {
      // Down is the count as a negative byte: count 1 is 0xFF.
      const uint8_t count = Clamped(state.wheelCount, 1, kMaxCount);
      const uint8_t p2 =
          state.wheelDirection == 1 ? static_cast<uint8_t>(0x80 | (128 - count)) : count;
      return {0, kTypeWheel, TimingByte(state.wheelDelay, state.wheelSpeed), p2, 0};
    }
    case KeyFunctionCategory::Fire:
      return {0, kTypeFire, Clamped(state.fireInterval, 0, kMaxByte),
              Clamped(state.fireCount, 0, kMaxByte), 0};
    case KeyFunctionCategory::KeyboardKey: {
      // The key is the one the capture edit shows, whatever was edited
      // before (the factory key shown by "default", say).
      const auto& keys = KeyboardKeyTable();
      const bool shown = state.keyRow >= 0 && static_cast<size_t>(state.keyRow) < keys.size();
      // p1 is the modifier's bit, and p2 is the shown key's code or 0 when no key is shown.
      return {0, kTypeKey, static_cast<uint8_t>(ModifierP1(state.modifier)),
              shown ? keys[static_cast<size_t>(state.keyRow)].p2 : uint8_t{0}, 0};
    }
    case KeyFunctionCategory::Macro: {
      // An index above macroCount becomes -1; an index equal to it is caught by the next check.
      const int macro = state.macro > macroCount ? -1 : state.macro;
      // With no macros or an invalid index, the current assignment stays.
      if (macro < 0 || macroCount == 0 || macro >= macroCount) return current;
      // Repeat mode has its own type with the repeat count in p2; other modes store the run mode
      // itself in p2, below kMacroRunModeRepeat.
      if (state.macroRunMode == kMacroRunModeRepeat) {
        return {0, kTypeMacroRepeat, static_cast<uint8_t>(macro),
                Clamped(state.macroRepeat, 0, kMaxByte), 0};
      }
      return {0, kTypeMacro, static_cast<uint8_t>(macro),
              Clamped(state.macroRunMode, 0, kMacroRunModeRepeat - 1), 0};
    }
    case KeyFunctionCategory::GunKey:
      return {0, kTypeGunKey, Clamped(state.gunKey, 0, kGunKeys - 1), 0, 0};
  }
  // A category value outside the enumeration falls back to the defaults.
  return defaults;
}

int ModifierOptionOfRow(int row) {
  // Rows 0..3 give options 1..4, and rows 4..7 give 1..4 again: row 5 gives 6 % 5 + 6 / 5 = 2.
  return (row + 1) % 5 + (row + 1) / 5;
}

int ShowKeyAssignment(const KeyAssignmentEntry& entry, KeyPanelState& state,
                      KeyAssignmentEntry* current, int macroCount) {
  switch (entry.type) {
    case 0x00:
      return Category(KeyFunctionCategory::Default);
    case kTypeMouseButton:
      state.mouseButton = FindTableRow(MouseButtonRows(), entry);
      return Category(KeyFunctionCategory::MouseButton);
    case kTypeDpi:
      state.sensitivity = FindTableRow(DpiRows(), entry);
      return Category(KeyFunctionCategory::Sensitivity);
    case kTypeConsumer:
      state.media = FindTableRow(MediaRows(), entry);
      return Category(KeyFunctionCategory::Media);
    case kTypeSystem:
      state.system = FindTableRow(SystemRows(), entry);
      return Category(KeyFunctionCategory::System);
    case kTypeSwing:
      // The inverse of BuildKeyAssignment's swing encoding: delay and speed from the nibbles of
      // p1, direction from bit 7 of p2, count from its low 7 bits.
      state.swingDelay = entry.p1 >> 4;
      state.swingSpeed = entry.p1 & 0x0F;
      state.swingDirection = (entry.p2 & 0x80) != 0 ? 1 : 0;
      state.swingCount = entry.p2 & 0x7F;
      return Category(KeyFunctionCategory::Swing);
    case kTypeWheel:
      state.wheelDelay = entry.p1 >> 4;
      state.wheelSpeed = entry.p1 & 0x0F;
      state.wheelDirection = (entry.p2 & 0x80) != 0 ? 1 : 0;
      // Undoes the negative byte: 0xFF gives 128 - 127 = 1 down.
      state.wheelCount = (entry.p2 & 0x80) != 0 ? 128 - (entry.p2 & 0x7F) : entry.p2;
      return Category(KeyFunctionCategory::Wheel);
    case kTypeFire:
      state.fireInterval = entry.p1;
      state.fireCount = entry.p2;
      return Category(KeyFunctionCategory::Fire);
    case kTypeKey: {
      const auto& keys = KeyboardKeyTable();
      // A p1 above 128 is looked up as a shortcut row instead of a modifier and key.
      if (entry.p1 > 128) {
        state.shortcut = FindTableRow(ShortcutRows(), entry);
        return Category(KeyFunctionCategory::Shortcut);
      }
      if (entry.p1 != 0) {
        state.modifier = 0;
        // The modifier option comes from the modifier row with the same p1, and is 0 when none
        // matches.
        for (int r = 0; r < kModifierRows; ++r) {
          const KeyboardKeyRow& key = keys[static_cast<size_t>(r)];
          if (key.type == kTypeKey && key.p2 == 0 && key.p1 == entry.p1) {
            state.modifier = ModifierOptionOfRow(r);
            break;
          }
        }
        // Only non-modifier rows are searched for the key, and keyRow stays -1 when none has this
        // p2.
        state.keyRow = -1;
        for (size_t r = kModifierRows; r < keys.size(); ++r) {
          if (keys[r].type == kTypeKey && keys[r].p1 == 0 && keys[r].p2 == entry.p2) {
            state.keyRow = static_cast<int>(r);
            break;
          }
        }
        return Category(KeyFunctionCategory::KeyboardKey);
      }
      // With no modifier, every row is searched by p2 alone.
      state.keyRow = -1;
      for (size_t r = 0; r < keys.size(); ++r) {
        if (keys[r].p1 == 0 && keys[r].p2 == entry.p2) {
          state.keyRow = static_cast<int>(r);
          break;
        }
      }
      if (state.keyRow >= 0) {
        state.modifier = 0;
      } else {
        // An unknown key shows modifier -1 and clears the caller's current p1 and p2.
        state.modifier = -1;
        if (current) current->p1 = current->p2 = 0;
      }
      return Category(KeyFunctionCategory::KeyboardKey);
    }
    case kTypeMacro:
      state.macroRepeatShown = false;
      // An index at or past macroCount shows neither the macro nor the run mode.
      if (entry.p1 >= macroCount) {
        state.macro = state.macroRunMode = -1;
      } else {
        state.macro = entry.p1;
        // A run mode of kMacroRunModeRepeat or more is not valid for this type and shows as -1.
        state.macroRunMode = entry.p2 < kMacroRunModeRepeat ? entry.p2 : -1;
      }
      return Category(KeyFunctionCategory::Macro);
    case kTypeMacroRepeat:
      if (entry.p1 >= macroCount) {
        state.macro = -1;
        state.macroRepeatShown = false;
      } else {
        state.macro = entry.p1;
        state.macroRepeatShown = true;
      }
      // The repeat count is shown even when the macro index is invalid.
      state.macroRepeat = entry.p2;
      state.macroRunMode = kMacroRunModeRepeat;
      return Category(KeyFunctionCategory::Macro);
    case kTypeGunKey:
      // A gun key out of 0..kGunKeys-1 shows as no selection.
      state.gunKey = entry.p1 < kGunKeys ? entry.p1 : -1;
      return Category(KeyFunctionCategory::GunKey);
    case kTypeShortcutGroup:
      // A shortcut group shows the Shortcut category without setting a shortcut row.
      return Category(KeyFunctionCategory::Shortcut);
    default:
      return Category(KeyFunctionCategory::Default);
  }
}

std::optional<KeyAssignmentEntry> CaptureKey(int row, KeyPanelState& state) {
  const auto& keys = KeyboardKeyTable();
  if (row < 0 || static_cast<size_t>(row) >= keys.size()) return std::nullopt;
  const KeyboardKeyRow& key = keys[static_cast<size_t>(row)];
  if (key.type != kTypeKey) return std::nullopt;
  // A modifier row replaces the modifier option, clears the key, and is returned with its own p1
  // and p2.
  if (row < kModifierRows) {
    state.modifier = ModifierOptionOfRow(row);
    state.keyRow = -1;
    return KeyAssignmentEntry{0, key.type, key.p1, key.p2, 0};
  }
  // A -1 modifier, left by decoding an unknown key, is reset to no modifier before the key is
  // combined with it.
  if (state.modifier < 0) state.modifier = 0;
  state.keyRow = row;
  return KeyAssignmentEntry{0, key.type, static_cast<uint8_t>(ModifierP1(state.modifier)), key.p2,
                            0};
}

}  // namespace orvik::devices
