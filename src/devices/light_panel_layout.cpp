#include "devices/light_panel_layout.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace orvik::devices {

namespace {

constexpr DirectionTexts kLeftRight{"light_set_right_to_left_text", "light_set_left_to_right_text"};
constexpr DirectionTexts kClockwise{"light_set_clockwise_text", "light_set_anticlockwise_text"};
constexpr DirectionTexts kUpDown{"light_set_up_to_down_text", "light_set_down_to_up_text"};
constexpr DirectionTexts kInsideOut{"light_set_inside_to_outside_text",
                                    "light_set_outside_to_inside_text"};

// One row of a mode table: E enabled, D disabled, ' ' as the common state,
// for the groups in their order (the light colour column only on the
// keyboard).
void ApplyRow(LightPanelLayout& layout, const char* row) {
  for (int g = 0; g < kLightGroups && row[g] != '\0'; ++g) {
    if (row[g] == 'E') layout.enabled[static_cast<size_t>(g)] = true;
    if (row[g] == 'D') layout.enabled[static_cast<size_t>(g)] = false;
  }
}

bool In(int mode, std::initializer_list<int> modes) {
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

LightPanelLayout KeyboardLayout(int mode, bool sameOffered) {
  LightPanelLayout layout;
  layout.customShown = false;
  layout.enabled[static_cast<size_t>(LightGroup::Direction)] = true;
  layout.speedShown = true;
  layout.presetShown = false;
  layout.enabled[static_cast<size_t>(LightGroup::LightColor)] = true;
  layout.direction = kLeftRight;
  bool same = false;
  if (In(mode, {1, 2})) {
    ApplyRow(layout, "EEEEEE");
  } else if (In(mode, {3, 27})) {
    ApplyRow(layout, "EEEEEE");
    layout.direction = kClockwise;
  } else if (mode == 26) {
    ApplyRow(layout, "EEEEEE");
    layout.direction = kUpDown;
  } else if (mode == 4) {
    ApplyRow(layout, "EDDDEEDD");
    same = true;
  } else if (In(mode, {5, 25})) {
    ApplyRow(layout, "EEEEEED");
    same = true;
  } else if (mode == 6) {
    ApplyRow(layout, "EEEEEDD");
    same = true;
  } else if (In(mode, {7, 8, 9, 10, 13, 14, 15, 16, 29, 30})) {
    ApplyRow(layout, "EEEEEED");
  } else if (mode == 11) {
    ApplyRow(layout, "EDDDEEDD");
  } else if (mode == 12) {
    ApplyRow(layout, "EDDDEE D");
    layout.direction = kUpDown;
  } else if (mode == 17) {
    ApplyRow(layout, "EDDDEEDD");
    layout.speedShown = false;
    layout.presetShown = true;
  } else if (mode == 18) {
    ApplyRow(layout, "EDDDEEED");
    layout.direction = kInsideOut;
  } else if (mode == 20) {
    ApplyRow(layout, "EDEEEDD");
    layout.speedShown = false;
    layout.customShown = true;
  } else if (In(mode, {22, 23})) {
    ApplyRow(layout, "EDDDEED");
  } else if (mode == 24) {
    ApplyRow(layout, "EDDDDDD");
    same = true;
  } else {  // 0, 19, 21, 28 and above 30
    ApplyRow(layout, "EDDDDDD");
  }
  layout.sameShown = same && sameOffered;
  return layout;
}

LightPanelLayout MouseLayout(int mode, bool sameOffered) {
  LightPanelLayout layout;
  layout.enabled[static_cast<size_t>(LightGroup::Direction)] = true;
  bool same = false;
  if (In(mode, {0, 5})) {
    ApplyRow(layout, "EEEEEE");
  } else if (mode == 1) {
    ApplyRow(layout, "EDDDEED");
    same = true;
  } else if (mode == 2) {
    ApplyRow(layout, "EEEEEE");
    same = true;
  } else if (mode == 3) {
    ApplyRow(layout, "EDEEEDD");
    same = true;
  } else if (mode == 4) {
    ApplyRow(layout, "EEEEEED");
    same = true;
  } else if (In(mode, {6, 7})) {
    ApplyRow(layout, "EDDDEED");
  } else if (mode == 8) {
    ApplyRow(layout, "EDDDDDD");
    same = true;
  } else {
    ApplyRow(layout, "EDDDDDD");
  }
  layout.sameShown = same && sameOffered;
  return layout;
}

// The mouse pad and the headset.
LightPanelLayout PadLayout(int mode, bool sameOffered) {
  LightPanelLayout layout;
  bool same = false;
  if (mode == 0) {
    ApplyRow(layout, "EEEEEE");
  } else if (mode == 1) {
    ApplyRow(layout, "EDDDEED");
    same = true;
  } else if (In(mode, {2, 4})) {
    ApplyRow(layout, "EEEEEED");
    same = true;
  } else if (mode == 3) {
    ApplyRow(layout, "EDEEEDD");
    same = true;
  } else if (mode == 8) {
    ApplyRow(layout, "EDDDDDD");
    same = true;
  } else {
    ApplyRow(layout, "EDDDDDD");
  }
  layout.sameShown = same && sameOffered;
  return layout;
}

}  // namespace

const char* LightGroupControl(LightGroup group) {
  switch (group) {
    case LightGroup::Effect:
      return "lighteffect_layout";
    case LightGroup::MultiColor:
      return "deng_7color_check";
    case LightGroup::Color:
      return "deng_color_layout";
    case LightGroup::Palette:
      return "colorpallet_layout";
    case LightGroup::Brightness:
      return "deng_light_layout";
    case LightGroup::Speed:
      return "deng_speed_layout";
    case LightGroup::Direction:
      return "deng_fx_layout";
    case LightGroup::LightColor:
      return "light_color_layout";
  }
  return "";
}

LightPanelLayout LightLayoutForMode(hid::DeviceKind kind, int mode, bool sameOffered) {
  const kinds::KindRegistration* registration = kinds::FindKind(kind);
  if (registration == nullptr) {
    LightPanelLayout layout;
    ApplyRow(layout, "EDDDDDDD");
    return layout;
  }
  switch (registration->lightLayout) {
    case kinds::LightLayout::Keyboard:
      return KeyboardLayout(mode, sameOffered);
    case kinds::LightLayout::Mouse:
      return MouseLayout(mode, sameOffered);
    case kinds::LightLayout::Pad:
      return PadLayout(mode, sameOffered);
  }
  return PadLayout(mode, sameOffered);
}

ColourEdit ReadColourEdit(const std::string& text) {
  // Leading digits only, as a decimal number; anything else reads 0.
  long value = 0;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool digits = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    digits = true;
    value = std::min(value * 10 + (text[i] - '0'), 1000L);
  }
  if (!digits) value = 0;
  const auto byte = static_cast<uint8_t>(std::min(value, 255L));
  return {byte, std::to_string(byte)};
}

uint32_t PanelColour(const settings::LightInfoRecord& record) {
  return 0xFF000000u | static_cast<uint32_t>(record.red) << 16 |
         static_cast<uint32_t>(record.green) << 8 | record.blue;
}

std::optional<SharedLightEffect> SharedEffectOfMode(hid::DeviceKind kind, int mode) {
  for (int e = 0; e <= static_cast<int>(SharedLightEffect::Off); ++e) {
    const auto effect = static_cast<SharedLightEffect>(e);
    if (ModeOfSharedEffect(kind, effect) == mode) return effect;
  }
  return std::nullopt;
}

// The keyboard's effects are numbered its own way; every other kind (and a
// kind the program does not know) numbers them as the mouse does.
int ModeOfSharedEffect(hid::DeviceKind kind, SharedLightEffect effect) {
  static constexpr std::array<int, 5> kKeyboard{5, 6, 25, 4, 24};
  static constexpr std::array<int, 5> kOthers{2, 3, 4, 1, 8};
  const auto i = static_cast<size_t>(effect);
  const kinds::KindRegistration* registration = kinds::FindKind(kind);
  const bool keyboard = registration != nullptr && registration->lightLayout == kinds::LightLayout::Keyboard;
  return keyboard ? kKeyboard[i] : kOthers[i];
}

}  // namespace orvik::devices
