// The sections of the keyboard, mouse and headset profiles.
#include <gtest/gtest.h>

#include "settings/de6533_profile_data.h"
#include "settings/json_file.h"
#include "settings/keyboard_profile_data.h"
#include "settings/mouse_profile_data.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Loads a profile whose settings object is the given JSON text.
template <class Profile>
class SectionTest : public ::testing::Test {
 protected:
  void LoadSettings(const std::string& settings) {
    WriteBytes(file_, R"({"profilename": "p", "Device": [ )" + settings + " ] }");
    profile_.SetProfilePath(file_);
    profile_.Load(file_);
    ASSERT_EQ(profile_.GetLoadOutcome(), LoadOutcome::Loaded);
  }
  // The settings object as the file holds it after Save.
  Json::Value Saved() {
    EXPECT_TRUE(profile_.Save());
    return ReadJsonFile(file_)["Device"][0];
  }
  TempFolder dir_;
  const fs::path file_ = dir_ / "p.Json";
  Profile profile_;
};

using KeyboardSectionTest = SectionTest<CKeyboardProfiledata>;
using MouseSectionTest = SectionTest<CMouseProfiledata>;
using HeadsetSectionTest = SectionTest<CDe6533Profiledata>;

TEST_F(KeyboardSectionTest, SystemStagesRoundTripAndMissingReadsZero) {
  LoadSettings("{}");
  EXPECT_EQ(profile_.GetSystemRecord(), KeyboardSystemRecord{});
  const KeyboardSystemRecord r{31, 1, 1, 2, 1, 1};
  profile_.SetSystemRecord(r);
  Json::Value saved = Saved()["SystemStages"];
  EXPECT_EQ(saved["Repeat"], 31);
  EXPECT_EQ(saved["PollingRate"], 2);
  EXPECT_EQ(saved["WinFlag"], 1);
  EXPECT_EQ(profile_.GetSystemRecord(), r);
}

// Every value read is bounded to what its field can mean; a value of
// another type reads as 0.
TEST_F(KeyboardSectionTest, ValuesOutOfRangeAreBoundedWhenRead) {
  LoadSettings(R"({
      "LightInfo": {"SelectItem": 300, "Light": 255, "Speed": -3, "Fx": 1000, "MultiColor": 9,
                    "Red": -5, "Green": 256, "Blue": 1e9, "ZZCCLedMode": -1, "CustomGroup": 200},
      "LightList": [ {"LEDREGMode": -2, "LEDBrightness": 99, "LEDSpeed": 5, "red": 700,
                      "green": -1, "blue": "7"} ],
      "SystemStages": {"Repeat": 70000, "RepeatDelay": 9, "Key6Flag": 2, "PollingRate": 99,
                       "WFlag": -1, "WinFlag": 7},
      "CustomLightMode": {"CustomLightModeGroupIndex": 99,
                          "LightColorInfo": [ [ {"Red": -5, "Green": 300, "Blue": 12, "Alpha": 1000} ] ]}
  })");
  const LightInfoRecord info = profile_.GetLightInfo();
  EXPECT_EQ(info.selectItem, 255);
  EXPECT_EQ(info.light, 4);
  EXPECT_EQ(info.speed, 0);
  EXPECT_EQ(info.fx, 255);
  EXPECT_EQ(info.multiColor, 1);
  EXPECT_EQ(info.red, 0);
  EXPECT_EQ(info.green, 255);
  EXPECT_EQ(info.blue, 255);
  EXPECT_EQ(info.zzccLedMode, 0);
  EXPECT_EQ(info.customGroup, kMaxCustomGroups - 1);
  const std::vector<LightListEntry> list = profile_.GetLightList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (LightListEntry{0, 4, 4, 0, 0, 255, 0, 0, {}, 1}));
  EXPECT_EQ(profile_.GetSystemRecord(), (KeyboardSystemRecord{65535, 3, 1, 3, 0, 1}));
  EXPECT_EQ(profile_.GetCustomGroupIndex(), kMaxCustomGroups - 1);
  EXPECT_EQ(profile_.GetCustomColors(0, 1), (std::vector<LedColor>{{0, 255, 12, 255}}));
}

TEST_F(KeyboardSectionTest, MissingColourGroupIsCreatedAsZeroEntries) {
  LoadSettings(R"({"CustomLightMode": {"LightColorInfo": [ [ {"Red": 1, "Green": 2, "Blue": 3, "Alpha": 4} ] ]}})");
  std::vector<LedColor> colors = profile_.GetCustomColors(2, 126);
  EXPECT_EQ(colors, std::vector<LedColor>(126));
  Json::Value saved = Saved()["CustomLightMode"]["LightColorInfo"];
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_TRUE(saved[1].isNull());  // groups in between are not invented
  ASSERT_EQ(saved[2].size(), 126u);
  Json::Value zero;
  zero["Red"] = 0;
  zero["Green"] = 0;
  zero["Blue"] = 0;
  zero["Alpha"] = 0;
  EXPECT_EQ(saved[2][125], zero);
}

TEST_F(KeyboardSectionTest, ExistingGroupReadsColoursAndFillsHoles) {
  LoadSettings(R"({"CustomLightMode": {"CustomLightModeGroupIndex": 1, "LightColorInfo": [ [
      {"Red": 1, "Green": 2, "Blue": 3, "Alpha": 4}, null, {"Red": 300} ] ]}})");
  EXPECT_EQ(profile_.GetCustomGroupIndex(), 1);
  std::vector<LedColor> colors = profile_.GetCustomColors(0, 4);
  ASSERT_EQ(colors.size(), 4u);
  EXPECT_EQ(colors[0], (LedColor{1, 2, 3, 4}));
  EXPECT_EQ(colors[1], LedColor{});
  EXPECT_EQ(colors[2].red, 255);  // bounded to the byte's range
  EXPECT_EQ(colors[3], LedColor{});
  EXPECT_EQ(Saved()["CustomLightMode"]["LightColorInfo"][0].size(), 4u);
}

TEST_F(KeyboardSectionTest, SetCustomColorsThenGetReturnsThem) {
  LoadSettings("{}");
  EXPECT_EQ(profile_.GetCustomGroupIndex(), 0);
  std::vector<LedColor> colors(126);
  for (size_t i = 0; i < colors.size(); ++i) {
    colors[i] = LedColor{static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i), 255};
  }
  profile_.SetCustomColors(colors, 3);
  profile_.SetCustomGroupIndex(3);
  ASSERT_TRUE(profile_.Save());

  CKeyboardProfiledata reread;
  reread.Load(file_);
  EXPECT_EQ(reread.GetCustomGroupIndex(), 3);
  EXPECT_EQ(reread.GetCustomColors(3, 126), colors);
}

TEST_F(KeyboardSectionTest, OutOfRangeGroupOrCountChangesNothing) {
  LoadSettings("{}");
  const Json::Value before = profile_.GetSettings();
  EXPECT_TRUE(profile_.GetCustomColors(-1, 126).empty());
  EXPECT_TRUE(profile_.GetCustomColors(1'000'000, 126).empty());  // e.g. a damaged group index
  EXPECT_TRUE(profile_.GetCustomColors(0, 0).empty());
  EXPECT_TRUE(profile_.GetCustomColors(0, 1'000'000).empty());
  profile_.SetCustomColors(std::vector<LedColor>(3), kMaxCustomGroups);
  EXPECT_EQ(profile_.GetSettings(), before);
}

TEST_F(MouseSectionTest, DpiStagesReadEveryField) {
  LoadSettings(R"({"DPIStages": {"StageActive": 1, "StageDPIs": [
      {"StageActive": 1, "StageXY": 1, "StageDPIX": 20, "StageDPIY": 40,
       "StageColorR": 255, "StageColorG": 128, "StageColorB": 1},
      {"StageActive": 0, "StageDPIX": 70000} ]}})");
  std::vector<DpiStage> stages = profile_.GetDpiStages();
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages[0], (DpiStage{1, 1, 20, 40, 255, 128, 1}));
  EXPECT_EQ(stages[1].dpiX, 0xFFFF);  // bounded, not wrapped
  EXPECT_EQ(profile_.GetActiveStage(), 1);

  // Every field bounded to its range; the active stage is one of the stages.
  LoadSettings(R"({"DPIStages": {"StageActive": 9, "StageDPIs": [
      {"StageActive": 5, "StageXY": -1, "StageDPIX": -20, "StageDPIY": 1e9,
       "StageColorR": -5, "StageColorG": 256, "StageColorB": 300} ]}})");
  stages = profile_.GetDpiStages();
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages[0], (DpiStage{1, 0, 0, 0xFFFF, 0, 255, 255}));
  EXPECT_EQ(profile_.GetActiveStage(), 1);
}

// A profile's list updates the stages read before it, element by element:
// stages past its end are kept, and without a list nothing changes.
TEST_F(MouseSectionTest, DpiStagesUpdateTheStagesReadBefore) {
  LoadSettings(R"({"DPIStages": {"StageActive": 2, "StageDPIs": [
      {"StageDPIX": 8}, {"StageDPIX": 16}, {"StageDPIX": 32} ]}})");
  ASSERT_EQ(profile_.GetDpiStages().size(), 3u);
  ASSERT_EQ(profile_.GetActiveStage(), 2);

  std::string tooLong = R"({"DPIStages": {"StageActive": 3, "StageDPIs": [ {})";
  for (Json::ArrayIndex i = 0; i < kMaxListEntries; ++i) tooLong += R"(, {"StageDPIX": 9})";
  tooLong += "]}}";
  struct Case {
    const char* name;
    std::string settings;
    std::vector<uint16_t> dpiX;  // of the stages returned
    int active;
  } cases[] = {
      {"shorter_list_keeps_the_rest",
       R"({"DPIStages": {"StageActive": 1, "StageDPIs": [
          {"StageDPIX": 100} ]}})",
       {100, 16, 32},
       1},
      {"no_section", "{}", {100, 16, 32}, 1},
      {"no_list", R"({"DPIStages": {"StageActive": 3}})", {100, 16, 32}, 1},
      {"list_not_an_array",
       R"({"DPIStages": {"StageActive": 3, "StageDPIs": {"0": {}}}})",
       {100, 16, 32},
       1},
      {"list_too_long", tooLong, {100, 16, 32}, 1},
      {"longer_list_appends",
       R"({"DPIStages": {"StageActive": 3, "StageDPIs": [
          {"StageDPIX": 101}, null, {"StageDPIX": 103}, {"StageDPIX": 104} ]}})",
       {101, 0, 103, 104},
       3},
      {"no_active_member_reads_zero",
       R"({"DPIStages": {"StageDPIs": [ {"StageDPIX": 105} ]}})",
       {105, 0, 103, 104},
       0},
      {"empty_list_changes_no_stage",
       R"({"DPIStages": {"StageActive": 2, "StageDPIs": []}})",
       {105, 0, 103, 104},
       2},
  };
  // In order: each case starts from the stages the one before left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSettings(c.settings);
    std::vector<uint16_t> dpiX;
    for (const DpiStage& stage : profile_.GetDpiStages()) dpiX.push_back(stage.dpiX);
    EXPECT_EQ(dpiX, c.dpiX);
    EXPECT_EQ(profile_.GetActiveStage(), c.active);
  }
}

TEST_F(MouseSectionTest, StagesAndActiveStageAreStored) {
  LoadSettings("{}");
  const std::vector<DpiStage> stages = {{1, 0, 16, 16, 255, 0, 0}, {0, 1, 32, 48, 0, 0, 255}};
  profile_.SetDpiStages(stages);
  profile_.SetActiveStage(1);
  Json::Value saved = Saved()["DPIStages"];
  EXPECT_EQ(saved["StageActive"], 1);
  EXPECT_EQ(saved["StageDPIs"][1]["StageDPIY"], 48);
  EXPECT_EQ(profile_.GetDpiStages(), stages);
}

TEST_F(MouseSectionTest, MissingReportStagesAloneGivesReportStageZero) {
  LoadSettings(R"({"SystemStages": {"DoubleClickTime": 500, "MouseSpeed": 10,
      "PointerPrecision": 1, "ScorllPage": 0, "WheelScorlllinse": 3}})");
  EXPECT_EQ(profile_.GetSystemRecord(), (MouseSystemRecord{500, 10, 1, 0, 3, 0}));
  profile_.SetSystemRecord(MouseSystemRecord{400, 12, 0, 1, 5, 3});
  Json::Value saved = Saved();
  EXPECT_EQ(saved["ReportStages"]["StageActive"], 3);
  EXPECT_EQ(saved["SystemStages"]["WheelScorlllinse"], 5);
}

TEST_F(MouseSectionTest, CorrectionPresetsInArrayOrder) {
  LoadSettings(R"({"CorrectInfo": [
      {"CorrectPixThresh": 2, "CorrectMinSq": 4, "CorrectSelect": 0, "CorrectName": "Light"},
      {"CorrectPixThresh": 4, "CorrectMinSq": 9, "CorrectSelect": 1, "CorrectName": "Fort \u00e9"} ]})");
  std::vector<CorrectionPreset> presets = profile_.GetCorrectionPresets();
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0], (CorrectionPreset{2, 4, 0, "Light"}));
  EXPECT_EQ(presets[1], (CorrectionPreset{4, 9, 1, "Fort \xC3\xA9"}));
  LoadSettings("{}");
  EXPECT_TRUE(profile_.GetCorrectionPresets().empty());
}

TEST(EqSlotTest, TypesMapToSlots) {
  struct {
    int type;
    int slot;
  } cases[] = {{0, 1}, {1, 1}, {5, 5}, {12, 12}, {13, -1}, {14, 1}, {99, 1}, {-1, -1}};
  for (auto c : cases) EXPECT_EQ(EqSlot(c.type), c.slot) << "type " << c.type;
}

TEST_F(HeadsetSectionTest, UserTypeHasNoSlotAndTypesZeroAndFourteenUseSlotOne) {
  LoadSettings(R"({"EQHzValueInfo": [ null,
      [ {"value": 7}, {"value": 11}, {"value": 2}, {"value": -3}, {"value": -1},
        {"value": 4}, {"value": 9}, {"value": 12}, {"value": 9}, {"value": 5} ] ]})");
  const Json::Value before = profile_.GetSettings();
  EXPECT_TRUE(profile_.GetEq(kUserEqType).empty());
  profile_.SetEq(kUserEqType, std::vector<int>(10, 3));
  EXPECT_EQ(profile_.GetSettings(), before);

  const std::vector<int> preset1 = {7, 11, 2, -3, -1, 4, 9, 12, 9, 5};
  EXPECT_EQ(profile_.GetEq(0), preset1);
  EXPECT_EQ(profile_.GetEq(14), preset1);
  profile_.SetEq(14, std::vector<int>(10, -2));
  EXPECT_EQ(profile_.GetEq(1), std::vector<int>(10, -2));
}

TEST_F(HeadsetSectionTest, MissingBandsAreCreatedAsZero) {
  LoadSettings(R"({"EQHzValueInfo": [ null, null, null, [ {"value": 4}, {"value": 5} ] ]})");
  std::vector<int> expected(10, 0);
  expected[0] = 4;
  expected[1] = 5;
  EXPECT_EQ(profile_.GetEq(3), expected);
  Json::Value saved = Saved()["EQHzValueInfo"];
  ASSERT_EQ(saved[3].size(), 10u);
  EXPECT_EQ(saved[3][9]["value"], 0);
  EXPECT_TRUE(saved[1].isNull());
}

TEST_F(HeadsetSectionTest, SystemRecordRoundTrip) {
  LoadSettings("{}");
  EXPECT_EQ(profile_.GetSystemRecord(), HeadsetSystemRecord{});
  const HeadsetSystemRecord r{1, 3, 13, 2, 1, 80, 0, 50};
  profile_.SetSystemRecord(r);
  EXPECT_EQ(Saved()["SystemSetStages"]["CustomEqSeletIndex"], 2);
  EXPECT_EQ(profile_.GetSystemRecord(), r);
}

// Flags read as 0 or 1, the voice effect as one of the four (or none),
// microphone levels as percentages; the equalizer type and the preset
// index keep their own rules (GetEq, the preset list).
TEST_F(HeadsetSectionTest, SystemValuesOutOfRangeAreBoundedWhenRead) {
  LoadSettings(R"({"SystemSetStages": {"MagicEnable": 7, "MagicType": 9, "EqType": 14,
      "CustomEqSeletIndex": 5, "MicInSelect": -1, "MicInValue": 250, "MicMoniterSelect": 2,
      "MicMoniterValue": -40}})");
  EXPECT_EQ(profile_.GetSystemRecord(), (HeadsetSystemRecord{1, 4, 14, 5, 0, 100, 1, 0}));
}

TEST_F(HeadsetSectionTest, UserPresetsKeepTheirValuesWhenOneIsRemoved) {
  LoadSettings("{}");
  profile_.SetCustomEqNames({"Bass", "Caf\xC3\xA9", "bad \xFF byte"});
  for (int i = 0; i < 3; ++i) profile_.SetCustomEq(i, std::vector<int>(10, i + 1));
  profile_.RemoveCustomEq(0);
  profile_.SetCustomEqNames({"Caf\xC3\xA9", "bad \xFF byte"});
  ASSERT_TRUE(profile_.Save());

  CDe6533Profiledata reread;
  reread.Load(file_);
  EXPECT_EQ(reread.GetCustomEqNames(),
            (std::vector<std::string>{"Caf\xC3\xA9", "bad \xEF\xBF\xBD byte"}));
  EXPECT_EQ(reread.GetCustomEq(0), std::vector<int>(10, 2));
  EXPECT_EQ(reread.GetCustomEq(1), std::vector<int>(10, 3));
  EXPECT_TRUE(reread.GetCustomEq(-1).empty());
  EXPECT_TRUE(reread.GetCustomEq(kMaxCustomEqPresets).empty());
}

}  // namespace
}  // namespace orvik::settings
