// The data that ships with the program (resources/DefaultData): complete,
// consistent, and in the exact layout the program writes, so a profile
// seeded from it is interchangeable with one written by any install.
#include <gtest/gtest.h>

#include <set>

#include "devices/keyboard_key_table.h"
#include "settings/de6533_profile_data.h"
#include "settings/json_file.h"
#include "settings/keyboard_profile_data.h"
#include "settings/mouse_profile_data.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

namespace fs = std::filesystem;
using testing::kShippedData;
using testing::ReadBytes;

TEST(DefaultDataTest, EveryFileIsInTheWritersLayout) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kShippedData)) {
    const std::string name = entry.path().filename();
    const std::string ext = entry.path().extension();
    if (ext != ".Json" && ext != ".json" && ext != ".config" && ext != ".light") continue;
    SCOPED_TRACE(name);
    ++files;
    const std::string bytes = ReadBytes(entry.path());
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(bytes, root));
    EXPECT_EQ(RenderJsonFile(root), bytes);
  }
  EXPECT_GE(files, 6);
}

template <class Profile>
Profile LoadShipped(const char* folder) {
  Profile profile;
  profile.SetDefaultPath(kShippedData / (std::string(folder) + ".Json"));
  profile.Load(kShippedData / (std::string(folder) + ".Json"));
  EXPECT_EQ(profile.GetLoadOutcome(), LoadOutcome::Loaded);
  return profile;
}

TEST(DefaultDataTest, KeyboardCarriesTheFactoryKeyTableAndFullColourGroups) {
  auto keyboard = LoadShipped<CKeyboardProfiledata>("keyboard");
  std::vector<KeyRecord> keys = keyboard.GetKeyList();
  const auto& table = devices::DefaultKeyTable();
  ASSERT_EQ(keys.size(), table.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const KeyAssignmentEntry expected{static_cast<uint16_t>(i), table[i].type, table[i].p1,
                                      table[i].p2, 0};
    EXPECT_EQ(keys[i].current, expected) << "key " << i;
    EXPECT_EQ(keys[i].defaults, expected) << "key " << i;
  }
  const Json::Value& groups = keyboard.GetSettings()["CustomLightMode"]["LightColorInfo"];
  ASSERT_GE(groups.size(), 1u);
  for (Json::ArrayIndex g = 0; g < groups.size(); ++g) {
    EXPECT_EQ(groups[g].size(), 126u) << "group " << g;
  }
  const LightInfoRecord light = keyboard.GetLightInfo();
  EXPECT_GT(light.light, 0);  // lit out of the box
  EXPECT_LE(light.light, 4);
  EXPECT_LE(light.speed, 4);
  const KeyboardSystemRecord system = keyboard.GetSystemRecord();
  EXPECT_LE(system.repeatDelay, 3);
  EXPECT_LE(system.pollingRate, 3);
  EXPECT_EQ(system.winFlag, 0);  // the Windows key works until the user locks it
}

TEST(DefaultDataTest, MouseHasFiveEnabledStagesAndOneSelectedCorrection) {
  auto mouse = LoadShipped<CMouseProfiledata>("mouse");
  std::vector<DpiStage> stages = mouse.GetDpiStages();
  ASSERT_EQ(stages.size(), 5u);
  for (size_t i = 0; i < stages.size(); ++i) {
    EXPECT_EQ(stages[i].active, 1);
    EXPECT_GT(stages[i].dpiX, 0);
    if (i > 0) {
      EXPECT_GT(stages[i].dpiX, stages[i - 1].dpiX);
    }
  }
  EXPECT_GE(mouse.GetActiveStage(), 0);
  EXPECT_LT(mouse.GetActiveStage(), 5);
  ASSERT_EQ(mouse.GetKeyList().size(), 10u);
  EXPECT_EQ(mouse.GetKeyList()[9].defaults, (KeyAssignmentEntry{9, 0x16, 0x90, 0x01, 0}));
  int selected = 0;
  for (const CorrectionPreset& p : mouse.GetCorrectionPresets()) selected += p.select != 0;
  EXPECT_EQ(selected, 1);
}

TEST(DefaultDataTest, HeadsetCarriesTheTwelveEqualizerPresets) {
  auto headset = LoadShipped<CDe6533Profiledata>("HD");
  // The presets the headset offers (eqType 1..12), as sent to the chip.
  const int presets[12][10] = {
      {7, 11, 2, -3, -1, 4, 9, 12, 9, 5},      {7, 11, 6, -3, -11, -1, 6, 13, 6, 13},
      {10, 4, 0, -3, -4, -3, -2, -1, 0, 0},    {2, 1, -2, -3, -5, -7, 0, 4, 9, 8},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},          {7, 14, -13, -6, -1, 8, 13, 7, 2, 6},
      {14, 10, 4, 0, -4, -3, -1, 1, 2, 3},     {2, 1, -2, -3, -5, -1, 7, 11, 15, 13},
      {8, 2, -4, -8, 1, 3, 8, 11, 14, 16},     {-3, 4, 10, 0, -11, 3, 9, 13, 6, 0},
      {18, 14, 8, 2, -3, -6, -1, 2, 5, 6},     {2, 1, -2, -4, -8, 4, 12, 16, 18, 15}};
  for (int type = 1; type <= 12; ++type) {
    EXPECT_EQ(headset.GetEq(type), std::vector<int>(presets[type - 1], presets[type - 1] + 10))
        << "eqType " << type;
  }
  const HeadsetSystemRecord system = headset.GetSystemRecord();
  EXPECT_GE(system.eqType, 1);
  EXPECT_LE(system.eqType, 12);
  EXPECT_TRUE(headset.GetCustomEqNames().empty());
}

TEST(DefaultDataTest, EveryDeviceHasItsLightingSection) {
  for (const char* folder : {"keyboard", "mouse", "MousePad", "HD"}) {
    SCOPED_TRACE(folder);
    auto profile = LoadShipped<CBasicProfiledata>(folder);
    EXPECT_TRUE(profile.GetSettings()["LightInfo"].isObject());
    EXPECT_TRUE(profile.GetSettings()["LightList"].isArray());
  }
}

TEST(DefaultDataTest, LightNamesCoverEveryLightingModel) {
  const Json::Value names = ReadJsonFile(kShippedData / "default_light.json");
  // Lighting-model indexes: keyboard 0, mouse 1, mouse pad 2, headset 3,
  // further keyboard models 4..9; one name per effect mode.
  const Json::ArrayIndex modes[10] = {31, 9, 9, 9, 31, 31, 31, 31, 31, 31};
  ASSERT_EQ(names["DefaultLightName"].size(), 10u);
  ASSERT_EQ(names["AreaLightName"].size(), 10u);
  for (Json::ArrayIndex model = 0; model < 10; ++model) {
    const Json::Value& list = names["DefaultLightName"][model];
    ASSERT_EQ(list.size(), modes[model]) << "model " << model;
    for (const Json::Value& entry : list) {
      EXPECT_FALSE(entry["LightName"].asString().empty());
      EXPECT_TRUE(entry["visible"].isBool());
    }
    EXPECT_GE(names["AreaLightName"][model].size(), 1u);
  }
}

TEST(DefaultDataTest, EveryConfiguredEffectShipsAndPlays) {
  const Json::Value config = ReadJsonFile(kShippedData / "velto_light.config");
  ASSERT_EQ(config["LightInfo"].size(), 10u);
  std::set<std::string> guids;
  for (const Json::Value& list : config["LightInfo"]) {
    for (const Json::Value& entry : list) {
      const std::string guid = entry["Guid"].asString();
      EXPECT_EQ(guid.empty(), entry["LightName"].asString().empty());
      if (!guid.empty()) guids.insert(guid);
    }
  }
  EXPECT_GE(guids.size(), 4u);
  for (const std::string& guid : guids) {
    SCOPED_TRACE(guid);
    EXPECT_TRUE(IsSafeEffectName(guid));
    const Json::Value effect = ReadJsonFile(kShippedData / (guid + ".light"));
    ASSERT_TRUE(effect["LEDEffectList"].isArray());
    ASSERT_GE(effect["LEDEffectList"].size(), 1u);
    for (const Json::Value& step : effect["LEDEffectList"]) {
      const int mode = step["LEDREGMode"].asInt();
      EXPECT_TRUE(mode == 0 || mode == 1 || mode == 2 || mode == 4 || mode == 5) << mode;
      EXPECT_GT(step["Time"].asInt(), 0);
      EXPECT_LE(step["LEDBrightness"].asInt(), 4);
      EXPECT_LE(step["LEDSpeed"].asInt(), 4);
    }
  }
}

// The keyboard's effect-list modes (0, 19, 21, 28) each play a shipped effect
// through the profile object, the way the device asks for it.
TEST(DefaultDataTest, KeyboardEffectListModesPlayShippedEffects) {
  testing::TempFolder dir;
  CKeyboardProfiledata keyboard;
  keyboard.SetDefaultPath(kShippedData / "keyboard.Json");
  keyboard.Load(dir / "p.Json");
  keyboard.LoadLightConfig(dir / "velto_light.config");  // seeded from the shipped one
  for (uint8_t mode : {0, 19, 21, 28}) {
    LightInfoRecord info = keyboard.GetLightInfo();
    info.selectItem = mode;
    keyboard.SetLightInfo(info);
    EXPECT_FALSE(keyboard.GetCustomLightEffect().empty()) << "mode " << int(mode);
  }
}

}  // namespace
}  // namespace orvik::settings
