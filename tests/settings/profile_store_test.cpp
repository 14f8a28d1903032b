// The profile list of a device as the profile panel edits it: names stay
// unique, every listed profile has its file whatever fails or wherever the
// program dies, and what cannot be used is refused without a trace.
#include "settings/profile_store.h"

#include <gtest/gtest.h>
#include <json/writer.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/data_folder.h"
#include "settings/data_paths.h"
#include "settings/json_file.h"
#include "settings/profile_list.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

namespace fs = std::filesystem;
using Code = ProfileOutcome::Code;
using kinds::DeviceKind;
using testing::FailWrite;
using testing::FileNames;
using testing::HookGuard;
using testing::kShippedData;
using testing::ReadBytes;
using testing::Snapshot;
using testing::TempFolder;
using testing::WriteBytes;

const fs::path kKeyboardDefault = kShippedData / "keyboard.Json";

std::string Lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

std::vector<std::string> Names(const ProfileStore& store) {
  std::vector<std::string> names;
  for (const ProfileEntry& entry : store.Entries()) names.push_back(entry.name);
  return names;
}

std::vector<std::pair<std::string, std::string>> Listed(const ProfileStore& store) {
  std::vector<std::pair<std::string, std::string>> listed;
  for (const ProfileEntry& entry : store.Entries()) listed.emplace_back(entry.name, entry.id);
  return listed;
}

Json::Value ProfileFrom(const fs::path& shipped, const std::string& name, const std::string& id) {
  Json::Value profile = ReadJsonFile(shipped);
  profile["profilename"] = name;
  profile["profileUUID"] = id;
  return profile;
}

// A document without white space, as other programs write them.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Identifiers in the order of i (i < 1000).
std::string IdOf(size_t i) {
  std::string number = std::to_string(1000 + i % 1000);
  return "2024_01_01_00_00_00_" + number.substr(1);
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }

  // A list of these profiles, each with its file, selecting select.
  void Plant(const std::vector<std::string>& names, int select) {
    Json::Value list(Json::objectValue);
    list["profilelist"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < names.size(); ++i) {
      Json::Value entry;
      entry["profilename"] = names[i];
      entry["profileUUID"] = IdOf(i);
      entry["profileislink"] = 0;
      entry["profilelinkmame"] = "";
      list["profilelist"].append(entry);
      ASSERT_TRUE(WriteJsonFile(ProfileFilePath(folder_, IdOf(i)),
                                ProfileFrom(kKeyboardDefault, names[i], IdOf(i))));
    }
    list["profileselect"] = select;
    ASSERT_TRUE(WriteJsonFile(ListPath(), list));
  }

  fs::path ListPath() const { return folder_ / kProfileListFile; }
  Json::Value List() const { return ReadJsonFile(ListPath()); }
  fs::path ImportFile(const std::string& name, const fs::path& shipped = kKeyboardDefault) {
    const fs::path file = dir_ / (name + ".json");
    EXPECT_TRUE(WriteJsonFile(file, ProfileFrom(shipped, name, "2020_01_01_00_00_00_000")));
    return file;
  }

  // What the store shows is what a fresh start reads, and each entry's file
  // carries its names; no profile file is left that the list does not name.
  void ExpectStoredAsShown(const ProfileStore& store, const fs::path& shipped = kKeyboardDefault) {
    ProfileStore fresh(folder_, shipped, store.Kind());
    EXPECT_EQ(fresh.Load().code, Code::Done);
    EXPECT_EQ(Listed(fresh), Listed(store));
    std::set<std::string> expected;
    for (const ProfileEntry& entry : store.Entries()) {
      const Json::Value profile = ReadJsonFile(store.FileOf(entry));
      EXPECT_EQ(profile["profilename"].asString(), entry.name);
      EXPECT_EQ(profile["profileUUID"].asString(), entry.id);
      expected.insert(entry.id + ".Json");
    }
    std::set<std::string> found;
    for (const std::string& name : FileNames(folder_)) {
      if (name.ends_with(".Json")) found.insert(name);
    }
    EXPECT_EQ(found, expected);
  }

  TempFolder dir_;
  fs::path folder_ = dir_ / "keyboard";
};

TEST(IsProfileOfKindTest, EachShippedDefaultIsOfItsOwnKindOnly) {
  const std::map<std::string, std::set<int>> kindsOf = {
      {"keyboard", {1}}, {"mouse", {2, 6}}, {"MousePad", {3}}, {"HD", {7}}};
  for (const auto& [folder, kinds] : kindsOf) {
    const Json::Value profile = ReadJsonFile(DefaultProfilePath(kShippedData, folder));
    ASSERT_TRUE(profile.isObject()) << folder;
    for (int kind = 0; kind <= 8; ++kind) {
      EXPECT_EQ(IsProfileOfKind(profile, static_cast<DeviceKind>(kind)), kinds.count(kind) == 1)
          << folder << " as kind " << kind;
    }
  }
}

// What a device adds only when it first needs it does not decide the kind.
TEST(IsProfileOfKindTest, MembersMadeWhenFirstNeededAreNotRequired) {
  struct Case {
    const char* defaults;
    std::vector<const char*> removed;
    DeviceKind kind;
  };
  const Case cases[] = {
      {"keyboard.Json", {"CustomLightMode"}, DeviceKind::Keyboard},
      {"keyboard.Json", {"CustomLightMode", "SystemStages", "LightList"}, DeviceKind::Keyboard},
      {"mouse.Json", {"SystemStages", "ReportStages", "CorrectInfo", "LightList"}, DeviceKind::Mouse},
      {"HD.Json", {"SystemSetStages", "CustomEQNameInfo", "CustomEQHzValueInfo"}, DeviceKind::Headset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaults);
    Json::Value profile = ReadJsonFile(kShippedData / c.defaults);
    for (const char* member : c.removed) profile["Device"][0].removeMember(member);
    for (DeviceKind kind : {DeviceKind::Keyboard, DeviceKind::Mouse, DeviceKind::MousePad,
                            DeviceKind::WirelessMouse, DeviceKind::Headset}) {
      const bool own = kind == c.kind || (c.kind == DeviceKind::Mouse && kind == DeviceKind::WirelessMouse);
      EXPECT_EQ(IsProfileOfKind(profile, kind), own) << "as kind " << kinds::KindNumber(kind);
    }
  }
}

TEST(IsProfileOfKindTest, NeedsLightInfoAndCountsNullMembersAsMissing) {
  const Json::Value keyboard = ReadJsonFile(kKeyboardDefault);
  Json::Value noLight = keyboard;
  noLight["Device"][0].removeMember("LightInfo");
  EXPECT_FALSE(IsProfileOfKind(noLight, DeviceKind::Keyboard));
  // A mutable lookup leaves null members behind in saved files.
  Json::Value withNull = keyboard;
  withNull["Device"][0]["DPIStages"] = Json::Value();
  EXPECT_TRUE(IsProfileOfKind(withNull, DeviceKind::Keyboard));
  Json::Value notArray = keyboard;
  notArray["Device"] = keyboard["Device"][0];
  EXPECT_FALSE(IsProfileOfKind(notArray, DeviceKind::Keyboard));
}

TEST_F(ProfileStoreTest, FirstStartMakesProfile1FromTheDefault) {
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  ASSERT_EQ(Names(store), std::vector<std::string>{"profile1"});
  EXPECT_EQ(store.Selected(), 0);
  const Json::Value profile = ReadJsonFile(store.FileOf(store.Entries()[0]));
  EXPECT_EQ(profile["Device"], ReadJsonFile(kKeyboardDefault)["Device"]);
  ExpectStoredAsShown(store);
}

TEST_F(ProfileStoreTest, AListThatCannotBeMadeServesFromMemory) {
  HookGuard guard;
  platform::SetWriteFaultHookForTesting([](platform::WriteStage, size_t) { return ENOSPC; });
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  const ProfileOutcome outcome = store.Load();
  EXPECT_EQ(outcome.code, Code::CannotSave);
  ASSERT_TRUE(outcome.problem);
  EXPECT_EQ(Names(store), std::vector<std::string>{"profile1"});
  EXPECT_EQ(store.Selected(), 0);
  // The first file written is the first profile's, before the list names it.
  EXPECT_EQ(outcome.problem->path, store.FileOf(store.Entries()[0]));
  EXPECT_EQ(outcome.problem->error, ENOSPC);
}

TEST_F(ProfileStoreTest, OperationsKeepNamesUniqueAndTheListInStep) {
  std::vector<std::string> fifty;
  for (int i = 1; i <= kMaxProfiles; ++i) fifty.push_back("p" + std::to_string(i));
  const fs::path importA = ImportFile("A");

  struct Case {
    const char* what;
    std::vector<std::string> names;
    int selected;
    std::function<ProfileOutcome(ProfileStore&)> run;
    Code code;
    std::vector<std::string> namesAfter;
    int selectedAfter;
    int listSelectAfter;  // "profileselect" in the file
  };
  const std::vector<Case> cases = {
      {"add takes the next number, any case", {"profile1", "Profile2"}, 0,
       [](ProfileStore& s) { return s.Add(); }, Code::Done,
       {"profile1", "Profile2", "profile3"}, 0, 2},
      {"add fills the first gap", {"profile1", "PROFILE3"}, 1,
       [](ProfileStore& s) { return s.Add(); }, Code::Done,
       {"profile1", "PROFILE3", "profile2"}, 1, 2},
      {"the 51st add", fifty, 3, [](ProfileStore& s) { return s.Add(); }, Code::Nothing, fifty, 3,
       3},
      {"copy appends ' copy' while taken", {"A", "a COPY"}, 0,
       [](ProfileStore& s) { return s.Copy(); }, Code::Done, {"A", "a COPY", "A copy copy"}, 0, 0},
      {"import appends (n) while taken", {"A", "B"}, 1,
       [&](ProfileStore& s) {
         EXPECT_EQ(s.Import(importA).code, Code::Done);
         return s.Import(importA);
       },
       Code::Done, {"A", "B", "A(1)", "A(1)(2)"}, 1, 1},
      {"delete refused with one profile", {"A"}, 0, [](ProfileStore& s) { return s.Delete(); },
       Code::Nothing, {"A"}, 0, 0},
      {"delete of the first", {"A", "B", "C"}, 0, [](ProfileStore& s) { return s.Delete(); },
       Code::Done, {"B", "C"}, 0, 0},
      {"delete selects the one before", {"A", "B", "C"}, 2,
       [](ProfileStore& s) { return s.Delete(); }, Code::Done, {"A", "B"}, 1, 1},
      {"rename to blanks", {"A", "B"}, 0, [](ProfileStore& s) { return s.Rename(" \t "); },
       Code::NameBlank, {"A", "B"}, 0, 0},
      {"rename to another's name in other case", {"A", "B"}, 0,
       [](ProfileStore& s) { return s.Rename("b"); }, Code::NameTaken, {"A", "B"}, 0, 0},
      {"rename to its own name in other case", {"A", "B"}, 0,
       [](ProfileStore& s) { return s.Rename("a"); }, Code::Done, {"a", "B"}, 0, 0},
      {"rename stores the name as typed", {"A", "B"}, 1,
       [](ProfileStore& s) { return s.Rename("  x "); }, Code::Done, {"A", "  x "}, 1, 1},
      {"select", {"A", "B", "C"}, 0, [](ProfileStore& s) { return s.Select(2); }, Code::Done,
       {"A", "B", "C"}, 2, 2},
      {"select outside the list", {"A", "B"}, 1, [](ProfileStore& s) { return s.Select(2); },
       Code::Nothing, {"A", "B"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Plant(c.names, c.selected);
    ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
    ASSERT_EQ(store.Load().code, Code::Done);
    ASSERT_EQ(store.Selected(), c.selected);
    const ProfileOutcome outcome = c.run(store);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_FALSE(outcome.problem);
    EXPECT_EQ(Names(store), c.namesAfter);
    EXPECT_EQ(store.Selected(), c.selectedAfter);
    EXPECT_EQ(List()["profileselect"].asInt(), c.listSelectAfter);
    ExpectStoredAsShown(store);
  }
}

TEST_F(ProfileStoreTest, NewAndResetProfilesStartFromTheDefault) {
  for (const fs::path& shipped : {kKeyboardDefault, dir_ / "no default.Json"}) {
    SCOPED_TRACE(shipped);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Plant({"A"}, 0);
    // The user's own settings, to be reset.
    Json::Value mine = ReadJsonFile(ProfileFilePath(folder_, IdOf(0)));
    mine["Device"][0]["LightInfo"]["Light"] = 1;
    ASSERT_TRUE(WriteJsonFile(ProfileFilePath(folder_, IdOf(0)), mine));

    ProfileStore store(folder_, shipped, DeviceKind::Keyboard);
    ASSERT_EQ(store.Load().code, Code::Done);
    ASSERT_EQ(store.Add().code, Code::Done);
    ASSERT_EQ(store.Reset().code, Code::Done);
    for (const ProfileEntry& entry : store.Entries()) {
      Json::Value expected = ReadJsonFile(shipped);
      if (!expected.isObject()) expected = Json::Value(Json::objectValue);
      expected["profilename"] = entry.name;
      expected["profileUUID"] = entry.id;
      EXPECT_EQ(ReadJsonFile(store.FileOf(entry)), expected) << entry.name;
    }
  }
}

TEST_F(ProfileStoreTest, AHeadsetResetKeepsTheUsersEqualizerPresets) {
  const fs::path shipped = kShippedData / "HD.Json";
  const Json::Value original = ReadJsonFile(shipped);
  Json::Value mine = ProfileFrom(shipped, "A", IdOf(0));
  Json::Value& settings = mine["Device"][0];
  settings["CustomEQNameInfo"] = Json::Value(Json::arrayValue);
  settings["CustomEQNameInfo"].append(Json::Value(Json::objectValue))["Name"] = "Mine";
  settings["CustomEQHzValueInfo"] = Json::Value(Json::arrayValue);
  for (int band = 0; band < 10; ++band) settings["CustomEQHzValueInfo"][0][band]["value"] = band;
  settings["SystemSetStages"]["EqType"] = 3;
  ASSERT_NE(settings["SystemSetStages"], original["Device"][0]["SystemSetStages"]);
  ASSERT_TRUE(WriteJsonFile(ProfileFilePath(folder_, IdOf(0)), mine));
  Json::Value list;
  list["profilelist"][0]["profilename"] = "A";
  list["profilelist"][0]["profileUUID"] = IdOf(0);
  ASSERT_TRUE(WriteJsonFile(ListPath(), list));

  ProfileStore store(folder_, shipped, DeviceKind::Headset);
  ASSERT_EQ(store.Load().code, Code::Done);
  ASSERT_EQ(store.Reset().code, Code::Done);
  const Json::Value reset = ReadJsonFile(ProfileFilePath(folder_, IdOf(0)))["Device"][0];
  EXPECT_EQ(reset["CustomEQNameInfo"], settings["CustomEQNameInfo"]);
  EXPECT_EQ(reset["CustomEQHzValueInfo"], settings["CustomEQHzValueInfo"]);
  EXPECT_EQ(reset["SystemSetStages"], original["Device"][0]["SystemSetStages"]);
}

TEST_F(ProfileStoreTest, CopyTakesTheWholeProfileOrNothing) {
  Plant({"A", "B"}, 1);
  const fs::path source = ProfileFilePath(folder_, IdOf(1));
  Json::Value mine = ReadJsonFile(source);
  mine["Device"][0]["LightInfo"]["Light"] = 1;
  mine["Extra"] = "kept";
  ASSERT_TRUE(WriteJsonFile(source, mine));
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  ASSERT_EQ(store.Copy().code, Code::Done);
  const ProfileEntry copy = store.Entries().back();
  EXPECT_EQ(copy.name, "B copy");
  Json::Value expected = mine;
  expected["profilename"] = copy.name;
  expected["profileUUID"] = copy.id;
  EXPECT_EQ(ReadJsonFile(store.FileOf(copy)), expected);

  // A source that cannot be read makes nothing.
  for (const char* damage : {"", "{ not json"}) {
    SCOPED_TRACE(damage);
    if (*damage == '\0') {
      fs::remove(source);
    } else {
      WriteBytes(source, damage);
    }
    const auto before = Snapshot(folder_);
    const ProfileOutcome outcome = store.Copy();
    EXPECT_EQ(outcome.code, Code::CannotRead);
    ASSERT_TRUE(outcome.problem);
    EXPECT_EQ(outcome.problem->path, source);
    EXPECT_EQ(Snapshot(folder_), before);
    EXPECT_EQ(store.Entries().size(), 3u);
  }
}

TEST_F(ProfileStoreTest, ImportKeepsAllButTheNames) {
  Plant({"A"}, 0);
  Json::Value foreign = ProfileFrom(kKeyboardDefault, "Theirs", "2020_01_01_00_00_00_000");
  foreign["Device"][0]["LightInfo"]["Light"] = 1;
  foreign["Device"][1] = "a second device";
  foreign["Extra"]["x"] = 1;
  const fs::path file = dir_ / "Theirs.JSON";
  ASSERT_TRUE(WriteJsonFile(file, foreign));
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  ASSERT_EQ(store.Import(file).code, Code::Done);
  EXPECT_EQ(store.Selected(), 0);
  const ProfileEntry imported = store.Entries().back();
  EXPECT_EQ(imported.name, "Theirs");
  EXPECT_NE(imported.id, "2020_01_01_00_00_00_000");
  Json::Value expected = foreign;
  expected["profileUUID"] = imported.id;
  EXPECT_EQ(ReadJsonFile(store.FileOf(imported)), expected);
  ExpectStoredAsShown(store);
}

TEST_F(ProfileStoreTest, ImportRefusesWhatIsNotAProfileOfItsKind) {
  Plant({"A", "B"}, 1);
  const std::string keyboard = RenderJsonFile(ProfileFrom(kKeyboardDefault, "K", "k"));
  auto without = [](const char* member) {
    Json::Value profile = ProfileFrom(kKeyboardDefault, "K", "k");
    profile.removeMember(member);
    return RenderJsonFile(profile);
  };
  Json::Value uuidNumber = ProfileFrom(kKeyboardDefault, "K", "k");
  uuidNumber["profileUUID"] = 7;
  Json::Value deviceObject = ProfileFrom(kKeyboardDefault, "K", "k");
  deviceObject["Device"] = deviceObject["Device"][0];
  std::string tooLarge = keyboard;
  tooLarge.insert(1, "\"pad\": \"" + std::string(kMaxProfileFileSize, ' ') + "\",");

  struct Case {
    const char* what;
    std::string bytes;
    Code code;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{ \"profilename\": ", Code::NotAProfile},
      {"not UTF-8", R"({"profilename": "A)" "\xff\xfe" R"(", "profileUUID": "x", "Device": []})",
       Code::NotAProfile},
      {"empty", "", Code::NotAProfile},
      {"over the size limit", tooLarge, Code::NotAProfile},
      {"an array", "[1, 2]", Code::NotAProfile},
      {"without a name", without("profilename"), Code::NotAProfile},
      {"without an identifier", without("profileUUID"), Code::NotAProfile},
      {"an identifier that is a number", RenderJsonFile(uuidNumber), Code::NotAProfile},
      {"no Device array", RenderJsonFile(deviceObject), Code::NotAProfile},
      {"a mouse profile",
       RenderJsonFile(ProfileFrom(kShippedData / "mouse.Json", "M", "m")), Code::OtherKind},
      {"a mouse pad profile",
       RenderJsonFile(ProfileFrom(kShippedData / "MousePad.Json", "P", "p")), Code::OtherKind},
  };
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  const auto before = Snapshot(folder_);
  const auto listed = Listed(store);
  const fs::path file = dir_ / "import.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(file, c.bytes);
    const ProfileOutcome outcome = store.Import(file);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(Snapshot(folder_), before);
    EXPECT_EQ(Listed(store), listed);
    EXPECT_EQ(store.Selected(), 1);
  }
  // A file that is not there is told, not taken for a foreign one.
  const ProfileOutcome missing = store.Import(dir_ / "gone.json");
  EXPECT_EQ(missing.code, Code::CannotRead);
  ASSERT_TRUE(missing.problem);
  EXPECT_EQ(missing.problem->error, ENOENT);
  EXPECT_EQ(Snapshot(folder_), before);
}

TEST_F(ProfileStoreTest, ExportWritesTheSelectedProfileOrNothing) {
  Plant({"A", "B"}, 1);
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  const fs::path out = dir_ / "out.json";
  ASSERT_EQ(store.Export(out).code, Code::Done);
  EXPECT_EQ(ReadBytes(out), ReadBytes(ProfileFilePath(folder_, IdOf(1))));

  const ProfileOutcome noFolder = store.Export(dir_ / "missing" / "out.json");
  EXPECT_EQ(noFolder.code, Code::CannotSave);
  ASSERT_TRUE(noFolder.problem);
  EXPECT_EQ(noFolder.problem->path, dir_ / "missing" / "out.json");

  // A damaged profile is not exported as "null".
  WriteBytes(ProfileFilePath(folder_, IdOf(1)), "{ damaged");
  const fs::path second = dir_ / "second.json";
  const ProfileOutcome damaged = store.Export(second);
  EXPECT_EQ(damaged.code, Code::CannotRead);
  ASSERT_TRUE(damaged.problem);
  EXPECT_EQ(damaged.problem->path, ProfileFilePath(folder_, IdOf(1)));
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(ProfileStoreTest, RenameReachesTheProfileFileWhenItCan) {
  Plant({"A", "B"}, 0);
  const fs::path fileB = ProfileFilePath(folder_, IdOf(1));
  WriteBytes(fileB, "{ damaged");
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  ASSERT_EQ(store.Rename("Work").code, Code::Done);
  EXPECT_EQ(ReadJsonFile(ProfileFilePath(folder_, IdOf(0)))["profilename"].asString(), "Work");
  ASSERT_EQ(store.Select(1).code, Code::Done);
  // A file that cannot be read stays as it is; the list has the name, and
  // the outcome says the file has not.
  const ProfileOutcome renamed = store.Rename("Game");
  ASSERT_EQ(renamed.code, Code::Done);
  ASSERT_TRUE(renamed.problem);
  EXPECT_EQ(renamed.problem->path, fileB);
  EXPECT_EQ(renamed.problem->error, EBADMSG);
  EXPECT_EQ(ReadBytes(fileB), "{ damaged");
  EXPECT_EQ(List()["profilelist"][1]["profilename"].asString(), "Game");
  WriteBytes(fileB, "[1]");
  const ProfileOutcome notAnObject = store.Rename("Play");
  ASSERT_TRUE(notAnObject.problem);
  EXPECT_EQ(notAnObject.problem->path, fileB);
  fs::remove(fileB);
  const ProfileOutcome missing = store.Rename("Sport");
  ASSERT_TRUE(missing.problem);
  EXPECT_EQ(missing.problem->error, ENOENT);
}

// A selection beyond the list is its last usable entry, one before it the
// first; the panel and the device (EnsureProfileList) agree on it.
TEST_F(ProfileStoreTest, ASelectionOutsideTheListIsClampedToIt) {
  struct Case {
    Json::Value select;
    int expected;  // index into the usable entries A, B
  };
  const Case cases[] = {
      {7, 1}, {3, 1}, {4000000000u, 1}, {1e12, 1}, {-1, 0}, {-1e12, 0},
      {0, 0},  // the entry without an identifier: the first usable one
      {Json::Value("2"), 0}, {Json::Value(), 0}, {2, 1}, {1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select.toStyledString());
    Json::Value list;
    list["profilelist"][0]["profilename"] = "no identifier";
    list["profilelist"][1]["profilename"] = "A";
    list["profilelist"][1]["profileUUID"] = IdOf(1);
    list["profilelist"][2]["profilename"] = "B";
    list["profilelist"][2]["profileUUID"] = IdOf(2);
    list["profileselect"] = c.select;
    ASSERT_TRUE(WriteJsonFile(ListPath(), list));
    ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
    ASSERT_EQ(store.Load().code, Code::Done);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(store.Selected(), c.expected);
    EXPECT_EQ(EnsureProfileList(folder_, kKeyboardDefault).id, IdOf(static_cast<size_t>(c.expected) + 1));
  }
}

TEST_F(ProfileStoreTest, UnusableEntriesAreSkippedAndKeptInTheFile) {
  Plant({"A", "B"}, 0);
  Json::Value list = List();
  const Json::Value good = list["profilelist"];
  Json::Value mixed(Json::arrayValue);
  Json::Value unusable[6];
  unusable[0]["profilename"] = "no identifier";
  unusable[1]["profileUUID"] = "../x";
  unusable[2]["profileUUID"] = "";
  unusable[3]["profileUUID"] = "a/b";
  unusable[4] = 5;
  unusable[5]["profileUUID"] = 12;
  mixed.append(unusable[0]);
  mixed.append(unusable[1]);
  mixed.append(good[0]);  // A at 2
  mixed.append(unusable[2]);
  mixed.append(unusable[3]);
  mixed.append(unusable[4]);
  mixed.append(good[1]);  // B at 6
  mixed.append(unusable[5]);
  list["profilelist"] = mixed;
  list["profileselect"] = 6;
  ASSERT_TRUE(WriteJsonFile(ListPath(), list));
  WriteBytes(dir_ / "x.Json", "outside");

  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  ASSERT_EQ(Names(store), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(store.Selected(), 1);
  // Entry i is written at its place in the file.
  ASSERT_EQ(store.Select(0).code, Code::Done);
  EXPECT_EQ(List()["profileselect"].asInt(), 2);
  ASSERT_EQ(store.Rename("Z").code, Code::Done);
  EXPECT_EQ(List()["profilelist"][2]["profilename"].asString(), "Z");
  ASSERT_EQ(store.Add().code, Code::Done);
  EXPECT_EQ(List()["profileselect"].asInt(), 8);
  ASSERT_EQ(store.Delete().code, Code::Done);
  EXPECT_EQ(Names(store), (std::vector<std::string>{"B", "profile1"}));
  EXPECT_EQ(List()["profileselect"].asInt(), 5);

  std::vector<Json::Value> kept;
  const Json::Value after = List();
  for (const Json::Value& entry : after["profilelist"]) {
    if (!entry.isObject() || entry["profilename"].asString() != "B") kept.push_back(entry);
  }
  kept.pop_back();  // profile1
  EXPECT_EQ(kept, std::vector<Json::Value>(std::begin(unusable), std::end(unusable)));
  EXPECT_EQ(ReadBytes(dir_ / "x.Json"), "outside");
  ExpectStoredAsShown(store);
}

TEST_F(ProfileStoreTest, AFileListedTwiceStaysWhileListed) {
  Plant({"A", "B"}, 0);
  Json::Value list = List();
  list["profilelist"][1]["profileUUID"] = IdOf(0);
  ASSERT_TRUE(WriteJsonFile(ListPath(), list));
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  ASSERT_EQ(store.Delete().code, Code::Done);
  EXPECT_EQ(Names(store), std::vector<std::string>{"B"});
  EXPECT_TRUE(fs::exists(ProfileFilePath(folder_, IdOf(0))));
}

TEST_F(ProfileStoreTest, AListWithoutUsableEntriesIsKeptAndMadeFromTheProfiles) {
  for (const std::string& damage :
       {std::string("{ not json"), std::string(R"({"profilelist": [{"profilename": "x"}]})")}) {
    SCOPED_TRACE(damage);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Plant({"Work", "Game"}, 1);
    WriteBytes(ListPath(), damage);
    ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
    ASSERT_EQ(store.Load().code, Code::Done);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"Work", "Game"}));
    EXPECT_EQ(store.Selected(), 0);
    EXPECT_EQ(ReadBytes(folder_ / "ProfileList.ini.bak"), damage);
    ExpectStoredAsShown(store);
  }
}

TEST_F(ProfileStoreTest, AnotherInstancesChangesAreNotLost) {
  Plant({"A", "B"}, 0);
  ProfileStore first(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ProfileStore second(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(first.Load().code, Code::Done);
  ASSERT_EQ(second.Load().code, Code::Done);
  ASSERT_EQ(first.Add().code, Code::Done);
  ASSERT_EQ(second.Add().code, Code::Done);
  EXPECT_EQ(Names(second), (std::vector<std::string>{"A", "B", "profile1", "profile2"}));
  // The first removes what the second shows as selected.
  ASSERT_EQ(first.Delete().code, Code::Done);
  EXPECT_EQ(second.Rename("Z").code, Code::Nothing);
  EXPECT_EQ(Listed(second), Listed(first));
  ExpectStoredAsShown(second);
}

TEST_F(ProfileStoreTest, AFailedWriteChangesNothing) {
  HookGuard guard;
  const fs::path importB = ImportFile("B");
  struct Case {
    const char* what;
    std::function<ProfileOutcome(ProfileStore&)> run;
    int failingWrite;
    bool listFails;  // else a profile file
  };
  const std::vector<Case> cases = {
      {"add, its file", [](ProfileStore& s) { return s.Add(); }, 1, false},
      {"add, the list", [](ProfileStore& s) { return s.Add(); }, 2, true},
      {"copy, its file", [](ProfileStore& s) { return s.Copy(); }, 1, false},
      {"copy, the list", [](ProfileStore& s) { return s.Copy(); }, 2, true},
      {"import, its file", [&](ProfileStore& s) { return s.Import(importB); }, 1, false},
      {"import, the list", [&](ProfileStore& s) { return s.Import(importB); }, 2, true},
      {"rename", [](ProfileStore& s) { return s.Rename("Z"); }, 1, true},
      {"delete", [](ProfileStore& s) { return s.Delete(); }, 1, true},
      {"select", [](ProfileStore& s) { return s.Select(0); }, 1, true},
      {"reset", [](ProfileStore& s) { return s.Reset(); }, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Plant({"A", "B", "C"}, 1);
    Json::Value changed = ReadJsonFile(ProfileFilePath(folder_, IdOf(1)));
    changed["Device"][0]["LightInfo"]["Light"] = 1;  // for the reset
    ASSERT_TRUE(WriteJsonFile(ProfileFilePath(folder_, IdOf(1)), changed));
    ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
    ASSERT_EQ(store.Load().code, Code::Done);
    const auto before = Snapshot(folder_);
    const auto listed = Listed(store);

    FailWrite(c.failingWrite, ENOSPC);
    const ProfileOutcome outcome = c.run(store);
    platform::SetWriteFaultHookForTesting({});
    EXPECT_EQ(outcome.code, Code::CannotSave);
    ASSERT_TRUE(outcome.problem);
    EXPECT_EQ(outcome.problem->kind, FileProblem::Kind::CannotSave);
    EXPECT_EQ(outcome.problem->error, ENOSPC);
    if (c.listFails) {
      EXPECT_EQ(outcome.problem->path, ListPath());
    } else {
      EXPECT_EQ(outcome.problem->path.parent_path(), folder_);
      EXPECT_EQ(outcome.problem->path.extension(), ".Json");
    }
    EXPECT_EQ(Listed(store), listed);
    EXPECT_EQ(store.Selected(), 1);
    EXPECT_EQ(Snapshot(folder_), before);
  }
}

TEST_F(ProfileStoreTest, AStepAfterTheListIsWrittenFailsAfterTheChange) {
  HookGuard guard;
  Plant({"A", "B", "C"}, 1);
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);

  // Rename: the list has the name, the profile file could not be written.
  FailWrite(2, ENOSPC);
  const ProfileOutcome renamed = store.Rename("Z");
  platform::SetWriteFaultHookForTesting({});
  EXPECT_EQ(renamed.code, Code::Done);
  ASSERT_TRUE(renamed.problem);
  EXPECT_EQ(renamed.problem->path, ProfileFilePath(folder_, IdOf(1)));
  EXPECT_EQ(Names(store), (std::vector<std::string>{"A", "Z", "C"}));
  EXPECT_EQ(List()["profilelist"][1]["profilename"].asString(), "Z");

  // Delete: the entry is gone, what stands where its file was stays.
  const fs::path file = ProfileFilePath(folder_, IdOf(1));
  fs::remove(file);
  fs::create_directory(file);
  WriteBytes(file / "inside", "kept");
  const ProfileOutcome deleted = store.Delete();
  EXPECT_EQ(deleted.code, Code::Done);
  ASSERT_TRUE(deleted.problem);
  EXPECT_EQ(deleted.problem->path, file);
  EXPECT_EQ(deleted.problem->error, EISDIR);
  EXPECT_EQ(Names(store), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(store.Selected(), 0);
  EXPECT_EQ(ReadBytes(file / "inside"), "kept");
}

// The child of the crash test: changes the profiles until it is killed.
// killAtWrite > 0 kills it just before that atomic write's rename.
[[noreturn]] void ChangeProfilesUntilKilled(const fs::path& folder, const fs::path& importFile,
                                            int round, int firstStep, int killAtWrite) {
  int writes = 0;
  if (killAtWrite > 0) {
    platform::SetWriteFaultHookForTesting([&writes, killAtWrite](platform::WriteStage stage, size_t) {
      if (stage == platform::WriteStage::Rename && ++writes == killAtWrite) ::raise(SIGKILL);
      return 0;
    });
  }
  ProfileStore store(folder, kKeyboardDefault, DeviceKind::Keyboard);
  (void)store.Load();
  for (int step = firstStep; step < firstStep + 400; ++step) {
    switch (step % 8) {
      case 0: (void)store.Add(); break;
      case 1: (void)store.Copy(); break;
      case 2: (void)store.Import(importFile); break;
      case 3: (void)store.Rename("r" + std::to_string(round) + "-" + std::to_string(step)); break;
      case 4:
        if (!store.Entries().empty()) {
          (void)store.Select(step % static_cast<int>(store.Entries().size()));
        }
        break;
      default: (void)store.Delete(); break;
    }
  }
  ::_exit(0);
}

// What a kill may leave: a list that reads, each listed profile with its
// file, unique names, and a store that loads.
void ExpectUsableAfterKill(const fs::path& folder) {
  const JsonDocument doc = ReadJsonDocument(folder / kProfileListFile);
  ASSERT_EQ(doc.state, JsonFileState::Ok);
  const Json::Value& list = doc.root["profilelist"];
  ASSERT_TRUE(list.isArray());
  ASSERT_GE(list.size(), 1u);
  std::set<std::string> names;
  for (const Json::Value& entry : list) {
    const std::string id = entry["profileUUID"].asString();
    const JsonDocument profile = ReadJsonDocument(ProfileFilePath(folder, id));
    EXPECT_EQ(profile.state, JsonFileState::Ok) << id;
    EXPECT_EQ(profile.root["profileUUID"].asString(), id);
    EXPECT_TRUE(profile.root["Device"].isArray()) << id;
    EXPECT_TRUE(names.insert(Lower(entry["profilename"].asString())).second)
        << entry["profilename"].asString();
  }
  EXPECT_FALSE(fs::exists(folder / "ProfileList.ini.bak"));
  ProfileStore store(folder, kKeyboardDefault, DeviceKind::Keyboard);
  EXPECT_EQ(store.Load().code, Code::Done);
  EXPECT_EQ(store.Entries().size(), list.size());
}

// A list the program may not read (permissions, I/O errors) may be fine: it
// is neither moved aside nor rebuilt, nothing is written, and the outcome
// says so. The profiles in the folder serve meanwhile.
TEST_F(ProfileStoreTest, AListThatCannotBeReadIsLeftAsItIsAndTold) {
  Plant({"A", "B"}, 1);
  const auto before = Snapshot(folder_);
  struct ReadGuard {
    ~ReadGuard() { platform::SetReadFaultHookForTesting({}); }
  } guard;
  const fs::path list = ListPath();
  platform::SetReadFaultHookForTesting([list](const fs::path& path) { return path == list ? EACCES : 0; });

  const SelectedProfile listed = EnsureProfileList(folder_, kKeyboardDefault);
  ASSERT_TRUE(listed.problem);
  EXPECT_EQ(listed.problem->kind, FileProblem::Kind::CannotRead);
  EXPECT_EQ(listed.problem->path, list);
  EXPECT_EQ(listed.problem->error, EACCES);
  EXPECT_EQ(Snapshot(folder_), before);

  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  const ProfileOutcome loaded = store.Load();
  EXPECT_EQ(loaded.code, Code::CannotRead);
  ASSERT_TRUE(loaded.problem);
  EXPECT_EQ(loaded.problem->path, list);
  EXPECT_EQ(Names(store), (std::vector<std::string>{"A", "B"}));
  for (auto change : {+[](ProfileStore& s) { return s.Add(); }, +[](ProfileStore& s) { return s.Copy(); },
                      +[](ProfileStore& s) { return s.Select(1); }}) {
    EXPECT_EQ(change(store).code, Code::CannotRead);
  }
  EXPECT_EQ(Snapshot(folder_), before);

  // Readable again: the list is as it was.
  platform::SetReadFaultHookForTesting({});
  ProfileStore again(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(again.Load().code, Code::Done);
  EXPECT_EQ(again.Selected(), 1);
}

// Names come without control characters and without the characters that
// turn the direction of the text around; a name left blank by that is
// replaced by a free "profileN".
TEST_F(ProfileStoreTest, NamesAreTakenWithoutControlAndDirectionCharacters) {
  Plant({"A"}, 0);
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  struct Case {
    std::string name;
    std::string taken;
  };
  const Case cases[] = {
      {std::string("ev\0il\x01\t\r\n\x7f", 10), "evil"},
      {"abc\u202Egpj.exe", "abcgpj.exe"},
      {"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061CB", "B"},
      {"C\u0085\u009F", "C"},
      {"\u00e9t\u00e9 \u4e2d", "\u00e9t\u00e9 \u4e2d"},
      {"\u202E\x02", "profile1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    Json::Value profile = ProfileFrom(kKeyboardDefault, c.name, "2020_01_01_00_00_00_000");
    const fs::path file = dir_ / "import.json";
    ASSERT_TRUE(WriteJsonFile(file, profile));
    ASSERT_EQ(store.Import(file).code, Code::Done);
    const ProfileEntry imported = store.Entries().back();
    EXPECT_EQ(imported.name, c.taken);
    EXPECT_EQ(ReadJsonFile(store.FileOf(imported))["profilename"].asString(), c.taken);
  }
  ASSERT_EQ(store.Select(0).code, Code::Done);
  ASSERT_EQ(store.Rename("Work\u202E\n").code, Code::Done);
  EXPECT_EQ(Names(store).front(), "Work");
  EXPECT_EQ(store.Rename("\u202E\x01").code, Code::NameBlank);
  // A list written elsewhere shows its names the same way.
  Json::Value list = List();
  list["profilelist"][0]["profilename"] = "W\u202Eo\x07rk";
  ASSERT_TRUE(WriteJsonFile(ListPath(), list));
  ASSERT_EQ(store.Load().code, Code::Done);
  EXPECT_EQ(Names(store).front(), "Work");
  ExpectStoredAsShown(store);
}

// A file that nests deeper than any profile, or names a profile with more
// text than a name holds, is refused for what it is, not as a failed save.
TEST_F(ProfileStoreTest, ImportRefusesNestingAndNamesNoProfileHas) {
  Plant({"A"}, 0);
  ProfileStore store(folder_, kKeyboardDefault, DeviceKind::Keyboard);
  ASSERT_EQ(store.Load().code, Code::Done);
  const auto before = Snapshot(folder_);
  auto nested = [](int depth) {
    Json::Value profile = ProfileFrom(kKeyboardDefault, "deep", "x");
    Json::Value* at = &profile["Device"][0]["Extra"];
    for (int i = 0; i < depth; ++i) at = &(*at)["n"];
    *at = 1;
    return profile;
  };
  struct Case {
    const char* what;
    std::string bytes;
    Code code;
  };
  const Case cases[] = {
      {"nested 900 deep", Compact(nested(900)), Code::NotAProfile},
      {"nested 100 deep", Compact(nested(100)), Code::NotAProfile},
      {"a name of 600000 characters",
       RenderJsonFile(ProfileFrom(kKeyboardDefault, std::string(600000, 'n'), "x")), Code::NameTooLong},
      {"a name of 129 characters",
       RenderJsonFile(ProfileFrom(kKeyboardDefault, std::string(129, 'n'), "x")), Code::NameTooLong},
  };
  const fs::path file = dir_ / "import.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(file, c.bytes);
    const ProfileOutcome outcome = store.Import(file);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_FALSE(outcome.problem);
    EXPECT_EQ(Snapshot(folder_), before);
    EXPECT_EQ(Names(store), std::vector<std::string>{"A"});
  }
  // Within the limits it is taken: 128 characters (not bytes), the nesting
  // of the profile's own sections.
  std::string name;
  for (int i = 0; i < 128; ++i) name += "\u00e9";
  ASSERT_TRUE(WriteJsonFile(file, ProfileFrom(kKeyboardDefault, name, "x")));
  ASSERT_EQ(store.Import(file).code, Code::Done);
  EXPECT_EQ(Names(store).back(), name);
  ASSERT_TRUE(WriteJsonFile(file, nested(20)));
  EXPECT_EQ(store.Import(file).code, Code::Done);
}

TEST(ProfileStoreCrashTest, AKillAtAnyMomentLeavesEveryListedProfileUsable) {
  TempFolder dir;
  const fs::path folder = dir / "keyboard";
  fs::create_directories(folder);
  const fs::path importFile = dir / "A.json";
  ASSERT_TRUE(WriteJsonFile(importFile, ProfileFrom(kKeyboardDefault, "A", "x")));
  {
    ProfileStore store(folder, kKeyboardDefault, DeviceKind::Keyboard);
    ASSERT_EQ(store.Load().code, Code::Done);
    ASSERT_EQ(store.Add().code, Code::Done);
    ASSERT_EQ(store.Add().code, Code::Done);
  }
  // Rounds killed after a delay spread over 0..30 ms, starting at another
  // step each time; then rounds killed at each write of a cycle of steps.
  constexpr int kTimedRounds = 40;
  constexpr int kWritesPerCycle = 12;
  for (int round = 0; round < kTimedRounds + kWritesPerCycle; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const bool timed = round < kTimedRounds;
    const int killAtWrite = timed ? 0 : round - kTimedRounds + 1;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ChangeProfilesUntilKilled(folder, importFile, round, timed ? round : 0, killAtWrite);
    if (timed) {
      std::this_thread::sleep_for(std::chrono::microseconds(round * 30000 / kTimedRounds));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Killed, or (a long delay) done with its steps; nothing else.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0 && timed))
        << status;
    ExpectUsableAfterKill(folder);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace orvik::settings
