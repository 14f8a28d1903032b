// The lighting panel's rules as data: what each mode offers per device kind,
// when the same-mode button shows, colour edits, and the shared effects.
#include "devices/light_panel_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvik::devices {
namespace {

using hid::DeviceKind;

// The groups as a string: E enabled, D disabled, '.' left as it was.
std::string Groups(const LightPanelLayout& layout) {
  std::string s;
  for (const auto& g : layout.enabled) s += !g ? '.' : (*g ? 'E' : 'D');
  return s;
}

struct ModeCase {
  DeviceKind kind;
  int mode;
  const char*
      groups;  // effect, multi-colour, colour, palette, brightness, speed, direction, light colour
  bool same;   // shown with same-mode offered
};

TEST(LightPanelLayout, EachModeEnablesItsGroups) {
  const std::vector<ModeCase> cases{
      // Keyboard: direction and light colour enabled unless the row says.
      {DeviceKind::Keyboard, 1, "EEEEEEEE", false},
      {DeviceKind::Keyboard, 4, "EDDDEEDD", true},
      {DeviceKind::Keyboard, 5, "EEEEEEDE", true},
      {DeviceKind::Keyboard, 6, "EEEEEDDE", true},
      {DeviceKind::Keyboard, 12, "EDDDEEED", false},
      {DeviceKind::Keyboard, 18, "EDDDEEED", false},
      {DeviceKind::Keyboard, 20, "EDEEEDDE", false},
      {DeviceKind::Keyboard, 24, "EDDDDDDE", true},
      {DeviceKind::Keyboard, 25, "EEEEEEDE", true},
      {DeviceKind::Keyboard, 30, "EEEEEEDE", false},
      {DeviceKind::Keyboard, 31, "EDDDDDDE", false},
      {DeviceKind::Keyboard, 255, "EDDDDDDE", false},
      // Mouse: the direction enabled unless the row says; light colour untouched.
      {DeviceKind::Mouse, 0, "EEEEEEE.", false},
      {DeviceKind::Mouse, 1, "EDDDEED.", true},
      {DeviceKind::Mouse, 3, "EDEEEDD.", true},
      {DeviceKind::WirelessMouse, 4, "EEEEEED.", true},
      {DeviceKind::Mouse, 7, "EDDDEED.", false},
      {DeviceKind::Mouse, 8, "EDDDDDD.", true},
      {DeviceKind::Mouse, 9, "EDDDDDD.", false},
      // Mouse pad and headset: no common state.
      {DeviceKind::MousePad, 0, "EEEEEE..", false},
      {DeviceKind::Headset, 2, "EEEEEED.", true},
      {DeviceKind::MousePad, 5, "EDDDDDD.", false},
      {DeviceKind::Headset, 8, "EDDDDDD.", true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(Groups(LightLayoutForMode(c.kind, c.mode, true)), c.groups);
    EXPECT_EQ(LightLayoutForMode(c.kind, c.mode, true).sameShown, c.same);
    // With one device connected the same-mode button never shows.
    EXPECT_FALSE(LightLayoutForMode(c.kind, c.mode, false).sameShown);
  }
}

TEST(LightPanelLayout, KeyboardModesChooseTheirContainersAndDirectionTexts) {
  const LightPanelLayout wave = LightLayoutForMode(DeviceKind::Keyboard, 1, false);
  EXPECT_EQ(wave.speedShown, true);
  EXPECT_EQ(wave.presetShown, false);
  EXPECT_EQ(wave.customShown, false);
  ASSERT_TRUE(wave.direction.has_value());
  EXPECT_STREQ(wave.direction->left, "light_set_right_to_left_text");
  EXPECT_STREQ(wave.direction->right, "light_set_left_to_right_text");

  // Mode 17 hides the speed and shows the colour presets; mode 20 shows the
  // custom groups; going back to mode 1 hides both again.
  const LightPanelLayout preset = LightLayoutForMode(DeviceKind::Keyboard, 17, false);
  EXPECT_EQ(preset.speedShown, false);
  EXPECT_EQ(preset.presetShown, true);
  const LightPanelLayout custom = LightLayoutForMode(DeviceKind::Keyboard, 20, false);
  EXPECT_EQ(custom.speedShown, false);
  EXPECT_EQ(custom.customShown, true);

  const std::vector<std::pair<int, const char*>> texts{
      {3, "light_set_clockwise_text"},          {27, "light_set_clockwise_text"},
      {26, "light_set_up_to_down_text"},        {12, "light_set_up_to_down_text"},
      {18, "light_set_inside_to_outside_text"}, {7, "light_set_right_to_left_text"},
  };
  for (const auto& [mode, left] : texts) {
    const LightPanelLayout layout = LightLayoutForMode(DeviceKind::Keyboard, mode, false);
    ASSERT_TRUE(layout.direction.has_value()) << mode;
    EXPECT_STREQ(layout.direction->left, left) << mode;
  }
  // The other kinds leave the texts and the containers alone.
  const LightPanelLayout mouse = LightLayoutForMode(DeviceKind::Mouse, 2, true);
  EXPECT_FALSE(mouse.direction.has_value());
  EXPECT_FALSE(mouse.speedShown.has_value());
  EXPECT_FALSE(mouse.customShown.has_value());
}

TEST(LightPanelLayout, ColourEditsAreKeptWithinAByte) {
  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {"128", 128, "128"},
      {"300", 255, "255"},
      {"", 0, "0"},
      {"abc", 0, "0"},
      {" 7", 7, "7"},
      {"12x", 12, "12"},
      {"99999999999", 255, "255"},
      {"-5", 0, "0"},
  };
  for (const auto& [text, value, shown] : cases) {
    const ColourEdit edit = ReadColourEdit(text);
    EXPECT_EQ(edit.value, value) << text;
    EXPECT_EQ(edit.shown, shown) << text;
  }
  settings::LightInfoRecord record{};
  record.red = 0x12;
  record.green = 0x34;
  record.blue = 0x56;
  EXPECT_EQ(PanelColour(record), 0xFF123456u);
}

TEST(LightPanelLayout, SharedEffectsMapBetweenTheKeyboardAndTheOthers) {
  // A mouse in static (3) sets every keyboard to 6 and the others to 3.
  const auto fromMouse = SharedEffectOfMode(DeviceKind::Mouse, 3);
  ASSERT_TRUE(fromMouse.has_value());
  EXPECT_EQ(*fromMouse, SharedLightEffect::Static);
  EXPECT_EQ(ModeOfSharedEffect(DeviceKind::Keyboard, *fromMouse), 6);
  EXPECT_EQ(ModeOfSharedEffect(DeviceKind::MousePad, *fromMouse), 3);
  const std::vector<std::pair<int, int>> keyboard{{5, 2}, {6, 3}, {25, 4}, {4, 1}, {24, 8}};
  for (const auto& [mode, other] : keyboard) {
    const auto effect = SharedEffectOfMode(DeviceKind::Keyboard, mode);
    ASSERT_TRUE(effect.has_value()) << mode;
    EXPECT_EQ(ModeOfSharedEffect(DeviceKind::Headset, *effect), other) << mode;
  }
  EXPECT_FALSE(SharedEffectOfMode(DeviceKind::Keyboard, 1).has_value());
  EXPECT_FALSE(SharedEffectOfMode(DeviceKind::Mouse, 5).has_value());
}

}  // namespace
}  // namespace orvik::devices
