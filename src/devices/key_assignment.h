// The key assignment panel's model, without any control: what its controls
// hold (KeyPanelState), the assignment they describe (BuildKeyAssignment),
// the controls that show an assignment (ShowKeyAssignment) and a key
// captured from the real keyboard (CaptureKey). The panel in ui/panels/ only
// moves these values in and out of its controls, for the keyboard and the
// mouse alike.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devices/key_captions.h"
#include "settings/profile_records.h"

namespace orvik::devices {

// The function categories: the user data of the function combo's items and
// the indexes of the function tab pages.
enum class KeyFunctionCategory : int {
  Default = 0,
  MouseButton = 1,
  Swing = 2,
  Wheel = 3,
  Sensitivity = 4,
  Fire = 5,
  KeyboardKey = 6,
  Media = 7,
  System = 8,
  Macro = 9,
  GunKey = 10,
  Shortcut = 11,
};
inline constexpr int kKeyFunctionCategories = 12;

// The modifier options of the keyboard-key page: none, Ctrl, Shift, Alt, Win.
inline constexpr int kKeyModifierOptions = 5;
// The macro run-mode item that repeats a macro a given number of times.
inline constexpr int kMacroRunModeRepeat = 4;
// The mouse's recoil patterns a gun key can run.
inline constexpr int kGunKeys = 4;

// The media page's rows in the order of its combo (consumer usages, low byte
// in p1, high byte in p2).
const std::vector<AssignmentRow>& MediaRows();

// What the panel's controls hold. Combo selections are item indexes, -1 for
// none; edits hold the numbers they read as.
struct KeyPanelState {
  int category = 0;
  int mouseButton = -1;
  int swingDirection = -1;  // 0 left, 1 right
  int swingCount = 0;
  int swingDelay = 0;
  int swingSpeed = 0;
  int wheelDirection = -1;  // 0 up, 1 down
  int wheelCount = 0;
  int wheelDelay = 0;
  int wheelSpeed = 0;
  int sensitivity = -1;
  int fireInterval = 0;
  int fireCount = 0;
  int modifier = -1;  // the selected modifier option, -1 for none
  int keyRow = -1;    // the key-table row whose name the capture edit shows; -1: empty
  int media = -1;
  int system = -1;
  int macro = -1;
  int macroRunMode = -1;
  int macroRepeat = 0;
  bool macroRepeatShown = false;
  int gunKey = -1;
  int shortcut = -1;
  friend bool operator==(const KeyPanelState&, const KeyPanelState&) = default;
};

// The assignment the controls describe. current is the assignment being
// edited (kept where the controls describe nothing), defaults the key's
// factory one,
// macroCount the number of macros the macro combo lists. Counts are kept
// within 1..127, delays and speeds within 0..15, the other numbers within a
// byte, before they are encoded.
settings::KeyAssignmentEntry BuildKeyAssignment(const KeyPanelState& state,
                                                const settings::KeyAssignmentEntry& current,
                                                const settings::KeyAssignmentEntry& defaults,
                                                int macroCount);

// Sets the controls that show entry and returns its category. A table row
// that is not found clears that combo's selection (and the capture edit), so
// nothing of the key shown before stays on screen. *current is the
// assignment being edited: a keyboard key with no known key is cleared
// there to 0/0.
int ShowKeyAssignment(const settings::KeyAssignmentEntry& entry, KeyPanelState& state,
                      settings::KeyAssignmentEntry* current, int macroCount);

// The modifier option of a modifier row (0..7) of the key table: both
// Ctrls give 1, Shifts 2, Alts 3, Wins 4.
int ModifierOptionOfRow(int row);

// A key captured from the keyboard at key-table row. Nothing when the row
// cannot be assigned (no plain key row). Otherwise the controls show the
// key (a modifier selects its option and clears the key name; another key
// keeps the selected modifier, or selects "none") and the result is the
// captured assignment, to be stored as the current one.
std::optional<settings::KeyAssignmentEntry> CaptureKey(int row, KeyPanelState& state);

}  // namespace orvik::devices
