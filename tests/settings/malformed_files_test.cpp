// Whatever state a profile file is in, loading it never stops the program:
// a file that is not a readable JSON document loads as missing (seeded from
// the default profile, the old bytes kept as a backup), and a damaged part
// of a readable one - a member of the wrong type, an absurdly long array -
// reads as missing while the rest of the file still counts.
#include <gtest/gtest.h>

#include <random>

#include "settings/de6533_profile_data.h"
#include "settings/json_file.h"
#include "settings/keyboard_profile_data.h"
#include "settings/mouse_profile_data.h"
#include "profile_exercise.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

namespace fs = std::filesystem;
using testing::Exercise;
using testing::kShippedData;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Joins count copies of item with one comma between each pair and none after the last, so
// Repeat("null", 3) gives "null,null,null" and a count of 0 gives an empty string; the reserve
// leaves out the commas and only sizes the first allocation.
std::string Repeat(std::string_view item, size_t count) {
  std::string out;
  out.reserve(item.size() * count);
  for (size_t i = 0; i < count; ++i) out.append(item).append(i + 1 < count ? "," : "");
  return out;
}

// Wraps one settings object as element 0 of "Device" in a whole profile text whose "profilename"
// is "kept", so a test can tell whether the file's own members outlive a load and a save.
std::string Settings(const std::string& object) {
  return R"({"profilename": "kept", "profileUUID": "x", "Device": [ )" + object + " ] }";
}

struct MalformedCase {
  const char* name;
  std::string bytes;
  bool loadsAsMissing;  // the whole file counts as missing
};
// Test names and failure messages show the case name, not its bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }


std::vector<MalformedCase> MakeCases() {
  const std::string keyboard = ReadBytes(kShippedData / "keyboard.Json");
  // The first seven cases cannot be parsed at all. "not_utf8_latin1" overwrites the four bytes at
  // offset 17 of Settings("{}"), which are the name "kept", with a name holding a byte that is not
  // valid UTF-8. "nul_bytes" passes its length 20, so the string keeps the NUL inside it instead
  // of ending there.
  std::vector<MalformedCase> cases = {
      {"truncated_start", keyboard.substr(0, 1), true},
      {"truncated_third", keyboard.substr(0, keyboard.size() / 3), true},
      {"truncated_before_last_brace", keyboard.substr(0, keyboard.size() - 5), true},
      {"deep_nesting", "{\"Device\": " + std::string(5000, '[') + std::string(5000, ']') + "}", true},
      {"deep_nesting_unclosed", std::string(100000, '['), true},
      {"not_utf8_latin1", Settings("{}").replace(17, 4, "k\xE9pt"), true},
      {"nul_bytes", std::string("{\"Device\"\0: [ {} ] }", 20), true},
  };
  // A byte-order mark, then each character of a valid profile followed by a zero byte: UTF-16
  // little-endian text, which does not read as UTF-8 JSON.
  std::string utf16 = "\xFF\xFE";
  for (char c : Settings("{}")) utf16.append({c, '\0'});
  cases.push_back({"utf16_encoded", utf16, true});
  // A fixed seed gives the same 4096 bytes on every run, so a failure repeats.
  std::mt19937 random(5);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  cases.push_back({"binary_garbage", garbage, true});

  // Each section has a JSON type other than the one it is read as, while the file itself parses,
  // so the file loads as Loaded rather than being seeded.
  cases.push_back({"wrong_section_types",
                   Settings(R"({"LightInfo": "x", "LightList": 5, "KeyList": {"0": 1},
      "SystemStages": [], "CustomLightMode": "x", "DPIStages": {"StageActive": "2", "StageDPIs": {}},
      "ReportStages": 3, "CorrectInfo": [1, "a", {"CorrectName": 5, "CorrectSelect": "1"}],
      "SystemSetStages": [], "EQHzValueInfo": {"1": 2}, "CustomEQNameInfo": [{"Name": []}, 3],
      "CustomEQHzValueInfo": "x"})"),
                   false});
  // Here the sections have the right types but their members do not: strings, arrays and objects
  // where numbers belong, integers at the 64-bit limits, and non-integers.
  cases.push_back({"wrong_member_types",
                   Settings(R"({"LightInfo": {"Light": "3", "MultiColor": "yes", "Red": [],
      "Green": {}, "Blue": 1e300, "Speed": -1.5, "SelectItem": true},
      "KeyList": [ 5, "a", null, {"Assignment": "x", "DefaultAssignment": [1]},
                   {"Assignment": 18446744073709551615, "DefaultAssignment": -9223372036854775808} ],
      "CustomLightMode": {"CustomLightModeGroupIndex": "1", "LightColorInfo": [ 7, [ "x", {"Red": {}} ] ]},
      "EQHzValueInfo": [ null, [ 1, {"value": "x"}, {"value": 2.9} ] ],
      "DPIStages": {"StageDPIs": [ 3, {"StageDPIX": "800"} ]}})"),
                   false});
  // Far beyond any list the program keeps (and so not taken), yet within the
  // size of a profile file so that it is read and saved back.
  cases.push_back({"huge_arrays",
                   Settings(R"({"KeyList": [ )" + Repeat(R"({"Assignment": 1})", 5000) +
                            R"( ], "LightList": [ )" + Repeat("null", 5000) +
                            R"( ], "CorrectInfo": [ )" + Repeat("{}", 5000) + " ] }"),
                   false});
  // Larger than any settings file: not even read.
  cases.push_back({"too_large", std::string(kMaxJsonFileSize + 1, ' '), true});
  return cases;
}

// Built once, on first use, and shared by the parameterised suite and by DamagedPartsTest, which
// picks its cases by name.
const std::vector<MalformedCase>& Cases() {
  static const std::vector<MalformedCase> cases = MakeCases();
  return cases;
}

class MalformedFileTest : public ::testing::TestWithParam<MalformedCase> {
 protected:
  // Plants the case's bytes as a profile of one device kind, loads them against that kind's
  // shipped defaults, then uses and saves the profile. The template parameter chooses which
  // profile class reads the bytes.
  template <class Profile>
  void LoadAndUse(std::string_view kindFolder) {
    SCOPED_TRACE(std::string(kindFolder));
    const MalformedCase& c = GetParam();
    // A new temporary folder on each call keeps the three device kinds in one test from seeing
    // each other's files or backups.
    TempFolder dir;
    const fs::path file = dir / "p.Json";
    WriteBytes(file, c.bytes);
    Profile profile;
    profile.SetDefaultPath(kShippedData / (std::string(kindFolder) + ".Json"));
    profile.SetProfilePath(file);
    profile.SetDeviceIndex(0);

    Json::Value settings;
    ASSERT_NO_THROW(settings = profile.Load(file));
    const Json::Value shipped =
        ReadJsonFile(kShippedData / (std::string(kindFolder) + ".Json"))["Device"][0];
    // An unreadable file must come back as the first shipped device element, with its exact old
    // bytes in "p.Json.bak". A readable one must stay Loaded whatever its damaged parts held.
    if (c.loadsAsMissing) {
      EXPECT_EQ(profile.GetLoadOutcome(), LoadOutcome::Seeded);
      EXPECT_EQ(settings, shipped);
      fs::path backup = file;
      backup += ".bak";
      EXPECT_EQ(ReadBytes(backup), c.bytes);
    } else {
      EXPECT_EQ(profile.GetLoadOutcome(), LoadOutcome::Loaded);
    }
    // Every getter and setter must then cope with what was read. The save must write a file that
    // parses again (state Ok) and must keep "profilename" whenever the file was readable.
    ASSERT_NO_THROW(Exercise(profile, dir / "velto_light.config"));
    ASSERT_TRUE(profile.Save());
    JsonDocument saved = ReadJsonDocument(file);
    EXPECT_EQ(saved.state, JsonFileState::Ok);
    if (!c.loadsAsMissing) {
      EXPECT_EQ(saved.root["profilename"], "kept");
    }
  }
};

TEST_P(MalformedFileTest, LoadsWithoutStoppingAndSavesAValidFile) {
  LoadAndUse<CKeyboardProfiledata>("keyboard");
  LoadAndUse<CMouseProfiledata>("mouse");
  LoadAndUse<CDe6533Profiledata>("HD");
}

// Each case's name becomes its test name, which is why the names hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedFileTest, ::testing::ValuesIn(Cases()),
                         [](const auto& tc) { return tc.param.name; });

// What the damaged parts read as.
class DamagedPartsTest : public ::testing::Test {
 protected:
  // Writes the named case's bytes to "p.Json" and loads them. A name not in Cases() writes
  // nothing, so the load then finds no file.
  template <class Profile>
  void Load(Profile& profile, const std::string& caseName) {
    for (const MalformedCase& c : Cases()) {
      if (caseName == c.name) WriteBytes(dir_ / "p.Json", c.bytes);
    }
    profile.Load(dir_ / "p.Json");
  }
  TempFolder dir_;
};

TEST_F(DamagedPartsTest, WrongTypesReadAsMissing) {
  CKeyboardProfiledata keyboard;
  Load(keyboard, "wrong_section_types");
  EXPECT_EQ(keyboard.GetLightInfo(), LightInfoRecord{});
  EXPECT_TRUE(keyboard.GetLightList().empty());
  EXPECT_TRUE(keyboard.GetKeyList().empty());
  EXPECT_EQ(keyboard.GetSystemRecord(), KeyboardSystemRecord{});
  EXPECT_EQ(keyboard.GetCustomGroupIndex(), 0);

  CMouseProfiledata mouse;
  Load(mouse, "wrong_section_types");
  EXPECT_TRUE(mouse.GetDpiStages().empty());
  EXPECT_EQ(mouse.GetSystemRecord(), MouseSystemRecord{});
  // CorrectInfo held three elements, so three presets come back. The third is an object whose
  // members have the wrong types, and it reads as an empty preset.
  std::vector<CorrectionPreset> presets = mouse.GetCorrectionPresets();
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[2], CorrectionPreset{});

  CDe6533Profiledata headset;
  Load(headset, "wrong_section_types");
  EXPECT_EQ(headset.GetSystemRecord(), HeadsetSystemRecord{});
  // CustomEQNameInfo held two elements, neither with a string Name, so two empty names come back.
  // EQHzValueInfo was an object rather than an array, so band set 1 reads as ten zeros.
  EXPECT_EQ(headset.GetCustomEqNames(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(headset.GetEq(1), std::vector<int>(10, 0));
}

TEST_F(DamagedPartsTest, WrongMemberTypesReadAsZero) {
  CKeyboardProfiledata keyboard;
  Load(keyboard, "wrong_member_types");
  LightInfoRecord info = keyboard.GetLightInfo();
  EXPECT_EQ(info.light, 0);
  EXPECT_EQ(info.multiColor, 0);
  EXPECT_EQ(info.blue, 255);      // 1e300 is bounded to the byte's range
  EXPECT_EQ(info.speed, 0);       // -1.5 is bounded to the levels 0..4
  EXPECT_EQ(info.selectItem, 1);  // true converts to 1
  std::vector<KeyRecord> keys = keyboard.GetKeyList();
  // Each of the five KeyList entries is either not an object or holds no usable assignment, and
  // each reads as type 0; the streamed code shows which key failed.
  ASSERT_EQ(keys.size(), 5u);
  for (const KeyRecord& k : keys) EXPECT_EQ(k.current.type, 0) << k.current.code;
  EXPECT_EQ(keyboard.GetCustomGroupIndex(), 0);
  EXPECT_EQ(keyboard.GetCustomColors(1, 2), std::vector<LedColor>(2));

  CDe6533Profiledata headset;
  Load(headset, "wrong_member_types");
  // EQHzValueInfo[1] is [1, {"value": "x"}, {"value": 2.9}]: the bare number and the string read
  // as 0, 2.9 reads as 2, and the remaining bands are filled with zeros up to ten.
  EXPECT_EQ(headset.GetEq(1), (std::vector<int>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

// Each of the three arrays has 5000 entries. Each array is dropped whole and reads as empty, while
// the file as a whole still counts as Loaded.
TEST_F(DamagedPartsTest, HugeArraysReadAsMissing) {
  CMouseProfiledata mouse;
  Load(mouse, "huge_arrays");
  EXPECT_EQ(mouse.GetLoadOutcome(), LoadOutcome::Loaded);
  EXPECT_TRUE(mouse.GetKeyList().empty());
  EXPECT_TRUE(mouse.GetLightList().empty());
  EXPECT_TRUE(mouse.GetCorrectionPresets().empty());
}

}  // namespace
}  // namespace orvik::settings
