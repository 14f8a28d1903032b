// What the lighting panel offers for an effect mode, per device kind: which
// groups of controls are enabled, which containers are shown, and the
// texts of the two direction options; and the changes a colour edit makes.
// Qt-free, so the rules are tested as data; the panel in ui/panels/ applies
// them to its controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "hid/supported_devices.h"
#include "settings/profile_records.h"

namespace orvik::devices {

// The groups a mode enables or disables, in this order: "lighteffect_layout",
// "deng_7color_check", "deng_color_layout", "colorpallet_layout",
// "deng_light_layout", "deng_speed_layout", "deng_fx_layout",
// "light_color_layout".
enum class LightGroup : int {
  Effect,
  MultiColor,
  Color,
  Palette,
  Brightness,
  Speed,
  Direction,
  LightColor,
};
inline constexpr int kLightGroups = 8;
const char* LightGroupControl(LightGroup group);

// The direction options' texts: the first goes to "deng_FXL_check"
// (direction 1), the second to "deng_FXR_check" (direction 0).
struct DirectionTexts {
  const char* left;
  const char* right;
};

// A group's state for a mode; nullopt leaves the control as it is.
struct LightPanelLayout {
  std::array<std::optional<bool>, kLightGroups> enabled{};  // true enabled, false disabled
  std::optional<bool> speedShown;                           // "deng_speed_layout"
  std::optional<bool> presetShown;                          // "light_combo_ZZCCmodeSelectLayout"
  std::optional<bool> customShown;                          // "lightcustom_layout"
  bool sameShown = false;                                   // "deng_same_mode"
  std::optional<DirectionTexts> direction;
};

// The layout of mode for a device of that kind (keyboard, mouse, mouse pad,
// headset); sameOffered: whether more than one device is connected. Other
// kinds get every group but the effect list disabled.
LightPanelLayout LightLayoutForMode(hid::DeviceKind kind, int mode, bool sameOffered);

// Brightness and speed steps of every device's sliders.
inline constexpr int kLightSliderMax = 4;

// A colour byte typed into "deng_edit_R", "deng_edit_G" or "deng_edit_B":
// decimal, non-numeric reads 0, above 255 is 255. text is what the edit
// holds; the value to store and the text to show again.
struct ColourEdit {
  uint8_t value;
  std::string shown;
};
ColourEdit ReadColourEdit(const std::string& text);

// The panel's colour, 0xFFRRGGBB, of a lighting record.
uint32_t PanelColour(const settings::LightInfoRecord& record);

// The effect types all devices share, and the modes they are on a keyboard
// and on the other devices (for the same-mode button).
enum class SharedLightEffect : int { Breathing, Static, Blink, Spectrum, Off };
std::optional<SharedLightEffect> SharedEffectOfMode(hid::DeviceKind kind, int mode);
int ModeOfSharedEffect(hid::DeviceKind kind, SharedLightEffect effect);

}  // namespace orvik::devices
