// The lighting panel end to end: each control changes one field of the
// keyboard's lighting record, which reaches the keyboard's settings block
// and the profile; the panel offers per effect the controls that effect
// uses; custom groups and brushes reach the keyboard's custom colour pages.
#include "devices/keyboard_payloads.h"
#include "tests/ui/app/keyboard_app_fixture.h"
#include "ui/framework/color_palette.h"
#include "ui/framework/combo.h"
#include "ui/framework/edit.h"
#include "ui/framework/slider.h"
#include "ui/panels/light_control.h"

namespace orvik::ui {
namespace {

using settings::LightInfoRecord;

// Adds helpers that drive the lighting panel's controls by name, and a check that compares the
// driver, the emulated keyboard's memory and the profile file against one expected lighting
// record.
class LightPanelTest : public KeyboardIntegrationTest {
 protected:
  // If no keyboard is connected, the empty handle is returned at once, so the caller's ASSERT_TRUE
  // fails before any control is touched.
  Keyboard Start() {
    Plug();
    Open();
    const Keyboard k = Connected();
    if (!k) return k;
    EXPECT_TRUE(ConfigurationWritten());
    EXPECT_TRUE(Settled(k));
    return k;
  }

  CLightControlUI* Panel(const Keyboard& k) const { return k.page->LightPanel(); }
  template <typename T = CControlUI>
  T* Control(const Keyboard& k, const char* name) const {
    return ControlIn<T>(Panel(k), name);
  }
  void Choose(const Keyboard& k, const char* combo, int item) { ChooseIn(Panel(k), combo, item); }
  // The panel reacts to the valuechanged notification, which is sent here right after the value is
  // set.
  void Slide(const Keyboard& k, const char* slider, int value) {
    auto* s = Control<CSliderUI>(k, slider);
    ASSERT_NE(s, nullptr) << slider;
    s->SetValue(value);
    Notify(s, "valuechanged");
  }
  void Pick(const Keyboard& k, const char* option, bool on) {
    auto* o = Control<COptionUI>(k, option);
    ASSERT_NE(o, nullptr) << option;
    o->Selected(on, true);
  }
  // The typed text is committed through a killfocus notification, the same way it is when the user
  // leaves the field.
  void Type(const Keyboard& k, const char* edit, const char* text) {
    auto* e = Control<CEditUI>(k, edit);
    ASSERT_NE(e, nullptr) << edit;
    e->SetText(QString::fromLatin1(text));
    Notify(e, "killfocus");
  }

  // What the keyboard, the driver and the profile file hold once the
  // driver has done what it was asked.
  void ExpectEverywhere(const Keyboard& k, const LightInfoRecord& expected, const char* what) {
    // Waits for the driver to finish pending requests first; comparing earlier could catch a
    // record the driver has not applied yet.
    ASSERT_TRUE(Settled(k)) << what;
    EXPECT_EQ(k.driver->GetLightInfoRecord(), expected) << what;
    // The settings block is rebuilt from the expected record and the driver's system record with
    // index 0, then compared byte for byte with the first kSettingsStride bytes of the keyboard's
    // parameter memory.
    const devices::SettingsBlock block =
        devices::BuildSettingsBlock(0, expected, k.driver->GetSystemRecord());
    const std::vector<uint8_t> params = keyboard_->ParamMemory();
    for (size_t i = 0; i < devices::kSettingsStride; ++i) {
      EXPECT_EQ(params[i], block[i]) << what << ": settings byte " << i;
    }
    // Only these eight fields are compared in the profile, so changes to fields such as
    // zzccLedMode or customGroup are checked only through the driver record and the settings
    // block.
    const Json::Value light = settings::ReadJsonFile(ProfilePath(k))["Device"][0]["LightInfo"];
    EXPECT_EQ(light["SelectItem"].asInt(), expected.selectItem) << what;
    EXPECT_EQ(light["Light"].asInt(), expected.light) << what;
    EXPECT_EQ(light["Speed"].asInt(), expected.speed) << what;
    EXPECT_EQ(light["Fx"].asInt(), expected.fx) << what;
    EXPECT_EQ(light["MultiColor"].asInt(), expected.multiColor) << what;
    EXPECT_EQ(light["Red"].asInt(), expected.red) << what;
    EXPECT_EQ(light["Green"].asInt(), expected.green) << what;
    EXPECT_EQ(light["Blue"].asInt(), expected.blue) << what;
  }
};

// In each case, what labels failures, act drives the panel, and changes applies the same edit to
// the running expected record.
struct HandlerCase {
  const char* what;
  std::function<void()> act;
  std::function<void(LightInfoRecord&)> changes;
};

TEST_F(LightPanelTest, EachControlChangesOneFieldEverywhere) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  ASSERT_NE(Panel(k), nullptr);
  // The effect list is the keyboard's, and the panel shows its record.
  EXPECT_EQ(Panel(k)->ModeCount(), 31);
  const LightInfoRecord start = k.driver->GetLightInfoRecord();
  EXPECT_EQ(Panel(k)->GetMode(), start.selectItem);
  EXPECT_EQ(Panel(k)->GetBrightness(), start.light);

  // The cases run in order on one keyboard, so each one builds on the state left by the ones
  // before it. A swatch or colour change clears multiColor. A typed 300 for green is clamped to
  // 255. An emptied red edit becomes 0. The palette colour 0x123456 splits into red 0x12, green
  // 0x34 and blue 0x56.
  const std::vector<HandlerCase> cases{
      {"static effect", [&] { Choose(k, "light_combo_modeSelect", 6); },
       [](LightInfoRecord& r) { r.selectItem = 6; }},
      {"brightness 2", [&] { Slide(k, "deng_light_slider", 2); },
       [](LightInfoRecord& r) { r.light = 2; }},
      {"wave again", [&] { Choose(k, "light_combo_modeSelect", 1); },
       [](LightInfoRecord& r) { r.selectItem = 1; }},
      {"speed 1", [&] { Slide(k, "deng_speed_slider", 1); },
       [](LightInfoRecord& r) { r.speed = 1; }},
      {"right to left", [&] { Pick(k, "deng_FXL_check", true); },
       [](LightInfoRecord& r) { r.fx = 1; }},
      {"left to right", [&] { Pick(k, "deng_FXR_check", true); },
       [](LightInfoRecord& r) { r.fx = 0; }},
      {"many colours", [&] { Pick(k, "deng_7color_check", true); },
       [](LightInfoRecord& r) { r.multiColor = 1; }},
      {"a swatch", [&] { Notify(Control(k, "color_option_5"), "click"); },
       [](LightInfoRecord& r) { r.red = 0, r.green = 0, r.blue = 255, r.multiColor = 0; }},
      {"green typed too high", [&] { Type(k, "deng_edit_G", "300"); },
       [](LightInfoRecord& r) { r.green = 255, r.multiColor = 0; }},
      {"red emptied", [&] { Type(k, "deng_edit_R", ""); }, [](LightInfoRecord& r) { r.red = 0; }},
      {"the palette",
       [&] {
         auto* palette = Control<CColorPaletteUI>(k, "deng_Color_Pallet");
         ASSERT_NE(palette, nullptr);
         palette->SetSelectColor(0x123456);
         // Setting the colour alone is not enough; the colorchanged notification is what makes the
         // panel act on it.
         Notify(palette, "colorchanged");
       },
       [](LightInfoRecord& r) { r.red = 0x12, r.green = 0x34, r.blue = 0x56, r.multiColor = 0; }},
      {"preset colours",
       [&] {
         // Effect 17 is chosen first because the preset-colour combo is only shown for that
         // effect.
         Choose(k, "light_combo_modeSelect", 17);
         Choose(k, "light_combo_ZZCCmodeSelect", 2);
       },
       [](LightInfoRecord& r) { r.selectItem = 17, r.zzccLedMode = 2; }},
  };
  // The expected record starts as the keyboard's own record and collects every edit, so any field
  // that changes unasked is caught by a later step.
  LightInfoRecord expected = start;
  for (const HandlerCase& c : cases) {
    c.act();
    c.changes(expected);
    ExpectEverywhere(k, expected, c.what);
  }
  // Typed values are written back as stored.
  EXPECT_EQ(Panel(k)->GetEditText(1), QStringLiteral("52"));
  // Edit 1 reads "52", which is 0x34, the green from the palette. The palette colour reads back
  // with a full 0xFF alpha byte.
  EXPECT_EQ(Panel(k)->GetPaletteColour(), 0xFF123456u);
  // Multi-colour stays off because the swatch, the edits and the palette all cleared it.
  EXPECT_FALSE(Panel(k)->GetMultiColour());
}

TEST_F(LightPanelTest, EachEffectOffersTheControlsItUses) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  auto shown = [&](const char* name) { return Control(k, name)->IsVisible(); };
  auto enabled = [&](const char* name) { return Control(k, name)->IsEnabled(); };

  // Effect 17 hides the speed slider, shows the preset combo and disables the colour choice.
  Choose(k, "light_combo_modeSelect", 17);
  EXPECT_FALSE(shown("deng_speed_layout"));
  EXPECT_TRUE(shown("light_combo_ZZCCmodeSelectLayout"));
  EXPECT_FALSE(enabled("deng_color_layout"));

  // Effect 20 shows the custom layout and enables colours again.
  Choose(k, "light_combo_modeSelect", 20);
  EXPECT_TRUE(shown("lightcustom_layout"));
  EXPECT_FALSE(shown("light_combo_ZZCCmodeSelectLayout"));
  EXPECT_TRUE(enabled("deng_color_layout"));

  Choose(k, "light_combo_modeSelect", 12);
  EXPECT_FALSE(shown("lightcustom_layout"));
  EXPECT_TRUE(shown("deng_speed_layout"));
  EXPECT_TRUE(enabled("deng_fx_layout"));
  // For effect 12, the left-direction option is relabelled with the up-to-down text.
  EXPECT_EQ(Control(k, "deng_FXL_check")->GetText(),
            CResourceManager::GetInstance().GetText(QStringLiteral("light_set_up_to_down_text")));

  // Effect 24 disables both the brightness and speed controls.
  Choose(k, "light_combo_modeSelect", 24);
  EXPECT_FALSE(enabled("deng_light_layout"));
  EXPECT_FALSE(enabled("deng_speed_layout"));
  // One device: the same-mode button never shows.
  EXPECT_FALSE(shown("deng_same_mode"));
}

TEST_F(LightPanelTest, CustomGroupsAndBrushesReachTheKeyboard) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Choose(k, "light_combo_modeSelect", 20);
  // A single colour, then group 2 and the lit brush: every key of group 2
  // on the keyboard holds that colour, and the profile keeps it.
  // (Asked for one after the other without waiting: the colour must not
  // undo the effect the driver has not taken yet.)
  Notify(Control(k, "color_option_2"), "click");  // yellow
  Choose(k, "light_combo_custommodeSelect", 2);
  // After settling, the effect must still be 20. This shows the colour request, sent before the
  // group change was applied, did not restore an older effect.
  ASSERT_TRUE(Settled(k));
  EXPECT_EQ(k.driver->GetLightInfoRecord().selectItem, 20);
  EXPECT_EQ(k.driver->GetLightInfoRecord().customGroup, 2);
  Notify(Control(k, "custom_bright_color_btn"), "click");
  ASSERT_TRUE(Settled(k));
  // Custom page 2 holds three bytes per LED slot, taken here as red, green and blue.
  const std::vector<uint8_t> page = keyboard_->CustomPage(2);
  const auto leds = k.driver->GetKeyToLed();
  ASSERT_FALSE(leds.empty());
  for (const auto& [key, slot] : leds) {
    // Slots of 170 or more are skipped; only slots below that are checked in the page.
    if (slot >= 170) continue;
    // Sent at the key's level (full brightness: 255 x 255 >> 8).
    const size_t at = static_cast<size_t>(slot) * 3;
    EXPECT_GE(page[at], 200) << "key " << key;
    EXPECT_EQ(page[at + 1], page[at]) << "key " << key;
    EXPECT_EQ(page[at + 2], 0) << "key " << key;
  }
  // The profile keeps the colour unscaled, with red at 255 and blue at 0, in group 2's first
  // entry.
  const Json::Value custom = settings::ReadJsonFile(ProfilePath(k))["Device"][0]["CustomLightMode"];
  EXPECT_EQ(custom["CustomLightModeGroupIndex"].asInt(), 2);
  EXPECT_EQ(custom["LightColorInfo"][2][0]["Red"].asInt(), 255);
  EXPECT_EQ(custom["LightColorInfo"][2][0]["Blue"].asInt(), 0);

  // The off brush darkens them all.
  Notify(Control(k, "custom_off_color_btn"), "click");
  ASSERT_TRUE(Settled(k));
  // After the off brush, every checked slot's first byte on page 2 reads 0.
  const std::vector<uint8_t> dark = keyboard_->CustomPage(2);
  for (const auto& [key, slot] : leds) {
    if (slot >= 170) continue;
    EXPECT_EQ(dark[static_cast<size_t>(slot) * 3], 0) << "key " << key;
  }
}

}  // namespace
}  // namespace orvik::ui
