// Loading, seeding and saving a profile file, and the sections every device
// kind shares ("LightInfo", "LightList", "KeyList", custom light effects).
#include "settings/profile_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/data_folder.h"
#include "settings/json_file.h"
#include "settings/keyboard_profile_data.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

namespace fs = std::filesystem;
using testing::FileNames;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// A small default profile: enough sections to see what seeding copies.
constexpr const char* kDefaultProfile = R"({
  "profilename": "must not be copied",
  "Device": [ {
    "LightInfo": { "SelectItem": 1, "Light": 4, "Speed": 2, "Fx": 0, "MultiColor": 1,
                   "Red": 255, "Green": 0, "Blue": 0, "ZZCCLedMode": 0, "CustomGroup": 0 },
    "LightList": [ null, { "LEDREGMode": 1, "LEDBrightness": 3, "LEDSpeed": 2, "LEDDirection": true,
                           "LEDMultiColor": 0, "red": 10, "green": 20, "blue": 30 } ],
    "KeyList": [ { "Assignment": 2097193, "DefaultAssignment": 2097193 },
                 { "Assignment": 2097210, "DefaultAssignment": 2097210 },
                 { "Assignment": 2097211, "DefaultAssignment": 2097211 } ]
  } ]
})";

// Fixture with a temporary data folder: a default profile under "DefaultData", and a device folder
// "keyboard" whose profile file is not created, so each test starts from a missing profile.
class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(defaults_);
    fs::create_directories(device_);
    WriteBytes(defaultProfile_, kDefaultProfile);
    profile_.SetDefaultPath(defaultProfile_);
    profile_.SetProfilePath(file_);
  }

  // The settings that seeding is expected to give: the default profile's first "Device" element,
  // read fresh from disk on each call.
  Json::Value SeededDevice() { return ReadJsonFile(defaultProfile_)["Device"][0]; }

  TempFolder dir_;
  const fs::path defaults_ = dir_ / "DefaultData";
  const fs::path device_ = dir_ / "keyboard";
  const fs::path defaultProfile_ = defaults_ / "keyboard.Json";
  const fs::path file_ = device_ / "2024_03_07_14_05_09_123.Json";
  CKeyboardProfiledata profile_;
};

// A missing file is seeded and written with only "Device", so the default's "profilename" is not
// carried over. Afterwards the folder holds just that one file, with no backup or temporary left.
TEST_F(ProfileFileTest, MissingFileIsCreatedWithOnlyTheDefaultDevice) {
  Json::Value settings = profile_.Load(file_);
  EXPECT_EQ(profile_.GetLoadOutcome(), LoadOutcome::Seeded);
  EXPECT_EQ(settings, SeededDevice());
  Json::Value written = ReadJsonFile(file_);
  EXPECT_EQ(written.getMemberNames(), std::vector<std::string>{"Device"});
  EXPECT_EQ(written["Device"][0], SeededDevice());
  EXPECT_EQ(FileNames(device_), std::vector<std::string>{file_.filename()});
}

// A file with names but no "Device": the settings are seeded into the existing object, which keeps
// its two members.
TEST_F(ProfileFileTest, FileWithNamesButNoSettingsIsSeededAndKeepsItsNames) {
  WriteBytes(file_, R"({"profilename": "Mine", "profileUUID": "2024_03_07_14_05_09_123"})");
  profile_.Load(file_);
  EXPECT_EQ(profile_.GetLoadOutcome(), LoadOutcome::Seeded);
  Json::Value written = ReadJsonFile(file_);
  EXPECT_EQ(written["profilename"], "Mine");
  EXPECT_EQ(written["profileUUID"], "2024_03_07_14_05_09_123");
  EXPECT_EQ(written["Device"][0], SeededDevice());
  // Nothing was lost, so there is nothing to back up.
  EXPECT_EQ(FileNames(device_).size(), 1u);
}

// A profile file whose settings cannot be used is replaced by the seeded
// settings like a missing one, but its old bytes are kept beside it.
struct DamagedCase {
  const char* name;
  std::string bytes;
  bool keepsNames;  // the file still parses as an object with the names
};
// Test names and failure messages show the case name, not its bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }


class DamagedProfileTest : public ProfileFileTest,
                           public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedProfileTest, IsSeededAndKeptAsBackup) {
  const DamagedCase& c = GetParam();
  WriteBytes(file_, c.bytes);
  EXPECT_EQ(profile_.Load(file_), SeededDevice());
  EXPECT_EQ(profile_.GetLoadOutcome(), LoadOutcome::Seeded);

  fs::path backup = file_;
  backup += ".bak";
  EXPECT_EQ(ReadBytes(backup), c.bytes);
  Json::Value written = ReadJsonFile(file_);
  EXPECT_EQ(written["Device"][0], SeededDevice());
  EXPECT_EQ(written.isMember("profilename"), c.keepsNames);
}

// Only "device_not_array" and "settings_not_object" parse to an object holding "profilename", so
// only those two keep it. The others fail to parse, are not UTF-8, have an array root or are
// blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedProfileTest,
    ::testing::Values(
        DamagedCase{"not_json", "this is not JSON", false},
        DamagedCase{"truncated", R"({"profilename": "Mine", "Device": [ { "LightInfo": {)", false},
        DamagedCase{"not_utf8", "{\"profilename\": \"Caf\xE9\", \"Device\": [ {} ]}", false},
        DamagedCase{"root_is_array", "[ { \"LightInfo\": {} } ]", false},
        DamagedCase{"device_not_array", R"({"profilename": "Mine", "Device": {"0": {}}})", true},
        DamagedCase{"settings_not_object", R"({"profilename": "Mine", "Device": [ 42 ]})", true},
        DamagedCase{"whitespace_only", " \r\n ", false}),
    [](const auto& tc) { return tc.param.name; });

// Without a default profile the settings stay null, and the file still gets
// its "Device" element as null, keeping its other members; a file whose
// content would be lost is kept as a backup first.
TEST_F(ProfileFileTest, WithoutADefaultProfileTheFileGetsANullDevice) {
  // With no default profile, every case below loads as NoSettings and returns null.
  fs::remove(defaultProfile_);
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file
    const char* written;
    bool backup;
  } cases[] = {
      {"missing", nullptr, R"({"Device": [null]})", false},
      {"names_only", R"({"profilename": "Mine", "profileUUID": "x"})",
       R"({"profilename": "Mine", "profileUUID": "x", "Device": [null]})", false},
      {"unparsable", "{ broken", R"({"Device": [null]})", true},
      {"settings_not_object", R"({"profilename": "Mine", "Device": [42]})",
       R"({"profilename": "Mine", "Device": [null]})", true},
  };
  // Each case gets its own subfolder, so the FileNames checks see only that case's file and
  // backup.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = device_ / c.name;
    const fs::path file = folder / "p.Json";
    fs::create_directories(folder);
    if (c.bytes != nullptr) WriteBytes(file, c.bytes);
    CKeyboardProfiledata profile;
    profile.SetDefaultPath(defaultProfile_);
    EXPECT_TRUE(profile.Load(file).isNull());
    EXPECT_EQ(profile.GetLoadOutcome(), LoadOutcome::NoSettings);

    Json::Value expected;
    ASSERT_TRUE(ParseJsonText(c.written, expected));
    EXPECT_EQ(ReadJsonFile(file), expected);
    // Only content that would be lost gets a backup, here the unparsable text and the non-object
    // settings; a missing or names-only file has nothing to lose.
    if (c.backup) {
      EXPECT_EQ(ReadBytes(folder / "p.Json.bak"), c.bytes);
      EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"p.Json", "p.Json.bak"}));
    } else {
      EXPECT_EQ(FileNames(folder), std::vector<std::string>{"p.Json"});
    }
    // Getters fall back to empty records.
    EXPECT_EQ(profile.GetLightInfo(), LightInfoRecord{});
    EXPECT_TRUE(profile.GetKeyList().empty());
  }
}

// Load creates no folders. With no defaults and a parent folder that does not exist, nothing is
// written, and the outcome reports it.
TEST_F(ProfileFileTest, WithoutADefaultProfileAFileThatCannotBeWrittenIsReported) {
  fs::remove(defaultProfile_);
  EXPECT_TRUE(profile_.Load(device_ / "no-such-folder" / "p.Json").isNull());
  EXPECT_EQ(profile_.GetLoadOutcome(), LoadOutcome::NoSettingsNotWritten);
  EXPECT_FALSE(fs::exists(device_ / "no-such-folder"));
}

// Loading the default file itself never writes it. An empty "Device" array leaves its bytes as
// they were, and once its old bytes are back it loads as Loaded with the seeded settings.
TEST_F(ProfileFileTest, LoadingTheDefaultProfileNeverWritesIt) {
  const std::string before = ReadBytes(defaultProfile_);
  WriteBytes(defaultProfile_, R"({"Device": []})");
  profile_.Load(defaultProfile_);  // as RestoreDefaults does
  EXPECT_EQ(profile_.GetLoadOutcome(), LoadOutcome::NoSettingsNotWritten);
  EXPECT_EQ(ReadBytes(defaultProfile_), R"({"Device": []})");
  WriteBytes(defaultProfile_, before);
  EXPECT_EQ(profile_.Load(defaultProfile_), SeededDevice());
  EXPECT_EQ(profile_.GetLoadOutcome(), LoadOutcome::Loaded);
}

// The bytes of a saved profile, compared with a file written by hand in the
// styled writer's layout (golden/saved_profile.Json): members in order, three
// spaces per level, short arrays on one line, CR LF line ends, one more line
// end; names kept (beyond ASCII as UTF-8 bytes), flags as integers, spare
// bytes not stored.
TEST_F(ProfileFileTest, SaveWritesTheExactBytesAndKeepsTheNames) {
  // "Profil 1 é 中文 😀"
  const std::string name = "Profil 1 \xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";
  const std::string golden = ReadBytes(testing::kGoldenDir / "saved_profile.Json");
  ASSERT_NE(golden.find("\"profilename\" : \"" + name + "\""), std::string::npos)
      << "the golden file must hold the name as raw UTF-8";
  // The input is compact and has no LightInfo, so every byte of the saved layout and every
  // LightInfo member comes from Save and SetLightInfo, not from the input's formatting.
  WriteBytes(
      file_,
      R"({"profilename":")" + name +
          R"(","profileUUID":"2024_03_07_14_05_09_123","Device":[)"
          R"({"LightList":[null],"KeyList":[{"Assignment":2097193,"DefaultAssignment":2097193},)"
          R"({"Assignment":2097210,"DefaultAssignment":2097210}]}]})");
  profile_.Load(file_);
  ASSERT_EQ(profile_.GetLoadOutcome(), LoadOutcome::Loaded);

  LightInfoRecord info;
  info.selectItem = 20;
  info.light = 3;
  info.speed = 4;
  info.fx = 1;
  info.multiColor = 1;
  info.red = 255;
  info.green = 128;
  info.blue = 64;
  // A spare byte is set to show that it never reaches the file, which must still match the golden
  // bytes.
  info.spare[0] = 0xEE;
  info.customGroup = 2;
  profile_.SetLightInfo(info);
  std::vector<KeyRecord> keys = profile_.GetKeyList();
  ASSERT_EQ(keys.size(), 2u);
  keys[1].current = KeyAssignmentEntry{1, 0x70, 0x01, 0x02, 0};  // macro 1, play mode 2
  profile_.SetKeyList(keys);
  ASSERT_TRUE(profile_.Save());

  // Compared byte for byte, so any change in member order, indentation, line ends or number form
  // fails here.
  EXPECT_EQ(ReadBytes(file_), golden);
}

TEST_F(ProfileFileTest, SaveFailureLeavesTheFileAndIsReported) {
  profile_.Load(file_);
  const std::string before = ReadBytes(file_);
  profile_.SetLightInfo(LightInfoRecord{9, 1, 1, 1, 1, 1, 1, 1, {}, 0, 0});
  // ENOSPC at the write stage makes Save fail. The hook is cleared right after, since this fixture
  // has no TearDown that would clear it for later tests.
  platform::SetWriteFaultHookForTesting(
      [](platform::WriteStage s, size_t) { return s == platform::WriteStage::Write ? ENOSPC : 0; });
  EXPECT_FALSE(profile_.Save());
  platform::SetWriteFaultHookForTesting({});
  EXPECT_EQ(ReadBytes(file_), before);

  // A profile never given a path has nowhere to save, so Save reports failure.
  CKeyboardProfiledata noPath;
  EXPECT_FALSE(noPath.Save());
}

TEST_F(ProfileFileTest, SaveOverAFileDamagedSinceLoadingKeepsIt) {
  profile_.Load(file_);
  WriteBytes(file_, "{ damaged by someone else");
  ASSERT_TRUE(profile_.Save());
  fs::path backup = file_;
  backup += ".bak";
  EXPECT_EQ(ReadBytes(backup), "{ damaged by someone else");
  EXPECT_EQ(ReadJsonFile(file_)["Device"][0], SeededDevice());
}

// Empty profile and default paths are ignored and the earlier ones stay, while an empty light
// configuration path clears it. Device indexes of -1 and 1 << 20 are both refused, leaving 0.
TEST_F(ProfileFileTest, PathsFollowTheirSetterRules) {
  profile_.SetProfilePath("");
  profile_.SetDefaultPath("");
  EXPECT_EQ(profile_.GetProfilePath(), file_);
  EXPECT_EQ(profile_.GetDefaultPath(), defaultProfile_);
  profile_.SetLightConfigPath("a");
  profile_.SetLightConfigPath("");
  EXPECT_TRUE(profile_.GetLightConfigPath().empty());
  profile_.SetDeviceIndex(-1);
  profile_.SetDeviceIndex(1 << 20);  // would make the file hold a million nulls
  EXPECT_EQ(profile_.GetDeviceIndex(), 0);
}

TEST_F(ProfileFileTest, LightInfoReadsFieldsAndFallsBackToZero) {
  // This Load seeds the file. The record set below is only held in memory and never saved, so
  // loading again reads back the seeded LightInfo.
  profile_.Load(file_);
  LightInfoRecord set{};
  set.spare[1] = 7;
  profile_.SetLightInfo(set);
  LightInfoRecord r = profile_.GetLightInfo();
  EXPECT_EQ(r.spare[1], 7);  // not in the file: kept from the record set

  profile_.Load(file_);  // the seeded file: mode 1, brightness 4, ...
  r = profile_.GetLightInfo();
  EXPECT_EQ(r.selectItem, 1);
  EXPECT_EQ(r.light, 4);
  EXPECT_EQ(r.speed, 2);
  EXPECT_EQ(r.multiColor, 1);
  EXPECT_EQ(r.red, 255);

  // A null LightInfo section reads as an all-zero record.
  WriteBytes(file_, R"({"Device": [ {"LightInfo": null} ]})");
  profile_.Load(file_);
  EXPECT_EQ(profile_.GetLightInfo(), LightInfoRecord{});
}

// The default's LightList starts with null, and that entry reads as a zero record with present 0.
// The object in the second entry comes back with present set to 1 as its last field.
TEST_F(ProfileFileTest, NullLightListEntryIsAbsentWithZeroFields) {
  profile_.Load(file_);
  std::vector<LightListEntry> list = profile_.GetLightList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], LightListEntry{});
  EXPECT_EQ(list[0].present, 0);
  EXPECT_EQ(list[1], (LightListEntry{1, 3, 2, 1, 0, 10, 20, 30, {}, 1}));
}

// Assignment 7340290 is 0x700102, split into the bytes 0x70, 0x01, 0x02, and 13672962 is 0xD0A202.
// The key's index in the list becomes each entry's code, and a missing Assignment reads as zero
// apart from that code.
TEST_F(ProfileFileTest, KeyListUnpacksBothHalvesWithTheKeyIndexAsCode) {
  WriteBytes(file_, R"({"Device": [ {"KeyList": [
      {"Assignment": 7340290, "DefaultAssignment": 2097193},
      {"DefaultAssignment": 13672962} ]} ]})");
  profile_.Load(file_);
  std::vector<KeyRecord> keys = profile_.GetKeyList();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].current, (KeyAssignmentEntry{0, 0x70, 0x01, 0x02, 0}));
  EXPECT_EQ(keys[0].defaults, (KeyAssignmentEntry{0, 0x20, 0x00, 0x29, 0}));
  EXPECT_EQ(keys[1].current, (KeyAssignmentEntry{1, 0, 0, 0, 0}));
  EXPECT_EQ(keys[1].defaults, (KeyAssignmentEntry{1, 0xD0, 0xA2, 0x02, 0}));  // M2

  // A value that is no 24-bit assignment is none (type 0): the device puts
  // the key's factory assignment in its place.
  WriteBytes(file_, R"({"Device": [ {"KeyList": [
      {"Assignment": -1, "DefaultAssignment": 16777216}, 7, {"Assignment": 2.5} ]} ]})");
  profile_.Load(file_);
  keys = profile_.GetKeyList();
  ASSERT_EQ(keys.size(), 3u);
  for (uint16_t k = 0; k < 3; ++k) {
    EXPECT_EQ(keys[k].current, (KeyAssignmentEntry{k, 0, 0, 0, 0})) << k;
    EXPECT_EQ(keys[k].defaults, (KeyAssignmentEntry{k, 0, 0, 0, 0})) << k;
  }
}

// SetKeyList with one entry rewrites only key 0's current assignment; its default half and keys 1
// and 2 stay as they were in the file.
TEST_F(ProfileFileTest, SetKeyListWithFewerEntriesLeavesLaterKeysAlone) {
  profile_.Load(file_);
  std::vector<KeyRecord> keys = profile_.GetKeyList();
  ASSERT_EQ(keys.size(), 3u);
  std::vector<KeyRecord> first = {keys[0]};
  first[0].current = KeyAssignmentEntry{0, 0x30, 0xCD, 0x00, 0};  // play/pause
  first[0].defaults = KeyAssignmentEntry{0, 0x00, 0x00, 0x00, 0};  // never written
  profile_.SetKeyList(first);
  ASSERT_TRUE(profile_.Save());

  // A second profile object reads the saved file from disk, so the check does not see profile_'s
  // memory.
  CKeyboardProfiledata reread;
  reread.Load(file_);
  std::vector<KeyRecord> after = reread.GetKeyList();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].current, (KeyAssignmentEntry{0, 0x30, 0xCD, 0x00, 0}));
  EXPECT_EQ(after[0].defaults, keys[0].defaults);
  EXPECT_EQ(after[1], keys[1]);
  EXPECT_EQ(after[2], keys[2]);
}

// Light configuration and custom effect files.
class LightEffectTest : public ProfileFileTest {
 protected:
  // Every test here starts from a seeded profile, with the light configuration path in the device
  // folder; config_ is not created yet.
  void SetUp() override {
    ProfileFileTest::SetUp();
    profile_.Load(file_);
    config_ = device_ / "velto_light.config";
  }
  void WriteConfig(const std::string& guid) {
    Json::Value v;
    v["LightInfo"][0][0]["LightName"] = "first";
    v["LightInfo"][0][0]["Guid"] = guid;
    ASSERT_TRUE(WriteJsonFile(config_, v));
  }
  // One effect step with Time set from the argument, so the tests can tell which of two effect
  // files was read.
  static std::string Effect(int time) {
    return R"({"LEDEffectList": [ {"LEDREGMode": 5, "LEDDirection": 1, "LEDBrightness": 4,
        "LEDSpeed": 3, "LEDMultiColor": 1, "red": 1, "green": 2, "blue": 3, "Time": )" +
           std::to_string(time) + R"(, "Cyle": 2} ]})";
  }
  // selectItem 0 picks entry 0 of LightInfo[0] in the configuration, whose Guid names the effect
  // file. The configuration is loaded again on each call, so WriteConfig's latest content counts.
  std::vector<LedEffectStep> EffectOfMode0() {
    profile_.SetLightInfo(LightInfoRecord{});  // selectItem 0
    profile_.LoadLightConfig(config_);
    return profile_.GetCustomLightEffect();
  }
  fs::path config_;
};

TEST_F(LightEffectTest, EffectIsFoundInTheDeviceFolderFirstThenTheDefaultData) {
  WriteConfig("abc");
  WriteBytes(defaults_ / "abc.light", Effect(500));
  std::vector<LedEffectStep> steps = EffectOfMode0();
  ASSERT_EQ(steps.size(), 1u);
  // The fields come back in the record's order rather than the file's: mode 5, brightness 4, speed
  // 3, direction 1, multi-colour 1, red 1, green 2, blue 3, time 500, then the 2 from "Cyle".
  EXPECT_EQ(steps[0], (LedEffectStep{5, 4, 3, 1, 1, 1, 2, 3, 500, 2}));

  // An effect file of the same name in the device folder wins over the one in DefaultData.
  WriteBytes(device_ / "abc.light", Effect(900));
  steps = EffectOfMode0();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].time, 900);
}

TEST_F(LightEffectTest, TheWorkingDirectoryIsNeverSearched) {
  WriteConfig("cwd");
  WriteBytes(dir_ / "cwd.light", Effect(1));
  const fs::path previous = fs::current_path();
  // With the working directory set to dir_, a bare relative lookup of "cwd.light" would succeed.
  // The directory is restored before the check, so later tests run where they started.
  fs::current_path(dir_.path());
  std::vector<LedEffectStep> steps = EffectOfMode0();
  fs::current_path(previous);
  EXPECT_TRUE(steps.empty());
}

TEST_F(LightEffectTest, GuidsThatAreNotPlainFileNamesAreRefused) {
  // Files these names would reach if they were taken as paths.
  WriteBytes(dir_ / "outside.light", Effect(1));
  WriteBytes(device_ / ".light", Effect(1));
  fs::create_directories(device_ / "sub");
  WriteBytes(device_ / "sub" / "x.light", Effect(1));
  // Parent and absolute paths, subfolders with either separator, the empty and dot names, and a
  // name with a NUL inside. Taken as a path, the empty name would reach the planted ".light".
  const std::vector<std::string> guids = {"../outside", "sub/x", "sub\\x", "", ".", "..",
                                         std::string("x\0y", 3), (dir_ / "outside").string()};
  for (const std::string& guid : guids) {
    SCOPED_TRACE(guid);
    WriteConfig(guid);
    EXPECT_TRUE(EffectOfMode0().empty());
  }
  EXPECT_FALSE(IsSafeEffectName("../outside"));
  EXPECT_TRUE(IsSafeEffectName("5B0E6A2C-3F1D-4C8B-9E27-1A6D4F8C0B31"));
}

// The effect mode in selectItem indexes LightInfo[0]. Entry 3 exists; entry 4 does not and gives
// no steps.
TEST_F(LightEffectTest, EntryIsChosenByTheEffectMode) {
  Json::Value v;
  v["LightInfo"][0][3]["Guid"] = "third";
  ASSERT_TRUE(WriteJsonFile(config_, v));
  WriteBytes(device_ / "third.light", Effect(3));
  profile_.LoadLightConfig(config_);
  LightInfoRecord info{};
  info.selectItem = 3;
  profile_.SetLightInfo(info);
  ASSERT_EQ(profile_.GetCustomLightEffect().size(), 1u);
  info.selectItem = 4;  // no entry
  profile_.SetLightInfo(info);
  EXPECT_TRUE(profile_.GetCustomLightEffect().empty());
}

// A missing configuration is copied from DefaultData and returned parsed.
TEST_F(LightEffectTest, MissingConfigurationIsCopiedFromTheDefaultData) {
  const std::string shipped = R"({"LightInfo": [ [ {"LightName": "x", "Guid": "abc"} ] ]})";
  WriteBytes(defaults_ / "velto_light.config", shipped);
  Json::Value config = profile_.LoadLightConfig(config_);
  EXPECT_EQ(config["LightInfo"][0][0]["Guid"], "abc");
  EXPECT_EQ(ReadBytes(config_), shipped);  // placed as shipped, byte for byte

  // An existing configuration is the user's: never replaced.
  WriteBytes(config_, R"({"LightInfo": []})");
  EXPECT_TRUE(profile_.LoadLightConfig(config_)["LightInfo"].empty());
  EXPECT_EQ(ReadBytes(config_), R"({"LightInfo": []})");

  // Neither file: null, nothing created.
  fs::remove(config_);
  fs::remove(defaults_ / "velto_light.config");
  EXPECT_TRUE(profile_.LoadLightConfig(config_).isNull());
  EXPECT_FALSE(fs::exists(config_));
  EXPECT_TRUE(profile_.GetCustomLightEffect().empty());
}

}  // namespace
}  // namespace orvik::settings
