// The macros of a device as the macro panel edits them: names stay unique,
// the macro numbers the keys of every profile hold follow a delete, the
// files keep their layout, and whatever fails or is refused leaves every
// file as it was.
#include "settings/macro_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iterator>
#include <string>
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
using Code = MacroOutcome::Code;
using testing::FailWrite;
using testing::FileNames;
using testing::HookGuard;
using testing::kShippedData;
using testing::ReadBytes;
using testing::Snapshot;
using testing::TempFolder;
using testing::WriteBytes;

// Clears the read fault hook when it leaves scope, so a test that installs one, or an ASSERT that
// returns early after installing it, leaves later tests reading normally.
struct ReadHookGuard {
  ~ReadHookGuard() { platform::SetReadFaultHookForTesting({}); }
};

// Identifiers in the order of i (i < 1000).
std::string IdOf(size_t i) {
  // Adding 1000 and dropping the first digit zero-pads to three digits: i = 7 gives "1007", then
  // "007". Because of the padding, string order matches numeric order for i < 1000; larger i wraps
  // around and repeats identifiers.
  std::string number = std::to_string(1000 + i % 1000);
  return "2024_01_01_00_00_00_" + number.substr(1);
}

Json::Value EventJson(int type, int button, const char* action, Json::Value delay) {
  Json::Value event(Json::objectValue);
  event["Type"] = type;
  event["Button"] = button;
  event["Action"] = action;
  // A null delay leaves the key out, which lets tests write events with no Delay at all. Otherwise
  // the value is stored as given, either a string or a number, so the store's parsing of both
  // forms can be checked.
  if (!delay.isNull()) event["Delay"] = std::move(delay);
  return event;
}

Json::Value MacroFile(const std::string& name, const std::string& id, Json::Value events) {
  Json::Value file(Json::objectValue);
  file["MacroName"] = name;
  file["Guid"] = id;
  file["Events"] = std::move(events);
  file["Version"] = 64;
  return file;
}

class MacroStoreTest : public ::testing::Test {
 protected:
  // folder_ lies inside the temporary folder dir_, so files that dir_ holds directly count as
  // outside the macro folder.
  void SetUp() override { fs::create_directories(folder_); }

  // Lets table-driven tests start each case from an empty macro folder.
  void Reset() {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // A list of these macros (identifiers IdOf(i)); with files, each holds
  // one key press.
  void Plant(const std::vector<std::string>& names, bool withFiles = true) {
    // The list is written after all macro files. ASSERTs in this void helper return only from the
    // helper, not from the calling test.
    Json::Value list(Json::objectValue);
    list["MacroInfo"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < names.size(); ++i) {
      Json::Value entry;
      entry["MacroName"] = names[i];
      entry["Guid"] = IdOf(i);
      list["MacroInfo"].append(entry);
      if (!withFiles) continue;
      Json::Value events(Json::arrayValue);
      // Macro i gets a single key-down event with button 4 + i and the delay "10" written as a
      // string.
      events.append(EventJson(10, 4 + static_cast<int>(i), "down", "10"));
      ASSERT_TRUE(WriteJsonFile(FileOf(IdOf(i)), MacroFile(names[i], IdOf(i), events)));
    }
    ASSERT_TRUE(WriteJsonFile(ListPath(), list));
  }
  fs::path ListPath() const { return folder_ / kMacroListFile; }
  Json::Value List() const { return ReadJsonFile(ListPath()); }
  // The test's own path rule; it is kept separate from store.FileOf so the two can be compared.
  fs::path FileOf(const std::string& id) const { return folder_ / (id + ".mac"); }
  // A macro file to import, outside the folder.
  fs::path ImportFile(const std::string& name = "in.mac") {
    Json::Value events(Json::arrayValue);
    events.append(EventJson(1, 1, "down", "20"));
    // The file is written in dir_, the parent of folder_, so importing it always copies from
    // outside the macro folder.
    const fs::path file = dir_ / name;
    EXPECT_TRUE(WriteJsonFile(file, MacroFile("theirs", "their-id", events)));
    return file;
  }

  // What the store shows is what a fresh start reads.
  void ExpectStoredAsShown(const MacroStore& store) {
    // A second store loads from disk alone, so matching entries prove that every change the first
    // store shows was written through.
    MacroStore fresh(folder_);
    EXPECT_EQ(fresh.Load().code, Code::Done);
    EXPECT_EQ(fresh.Entries(), store.Entries());
  }

  TempFolder dir_;
  fs::path folder_ = dir_ / "keyboard";
};

TEST_F(MacroStoreTest, AddTakesTheFirstFreeNameAndMakesNoFile) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string added;
  };
  const std::vector<Case> cases = {
      {"no list yet", {}, "macro_1"},
      {"any letter case is taken", {"macro_1", "MACRO_2"}, "macro_3"},
      {"the first gap", {"Macro_3", "macro_1"}, "macro_2"},
      {"names that only look alike", {"macro_01", "macro_1 "}, "macro_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // With withFiles false, only macro.config exists, which lets the test check that Add creates
    // no .mac file of its own.
    if (!c.names.empty()) Plant(c.names, false);
    MacroStore store(folder_);
    ASSERT_EQ(store.Load().code, Code::Done);
    const MacroOutcome outcome = store.Add();
    ASSERT_EQ(outcome.code, Code::Done);
    std::vector<std::string> names = c.names;
    names.push_back(c.added);
    EXPECT_EQ(store.Names(), names);
    // The new entry's number is its position, the count of entries before it; two planted names
    // give 2.
    EXPECT_EQ(outcome.number, static_cast<int>(c.names.size()));
    EXPECT_EQ(store.Entries().back().number, outcome.number);
    // The first save makes the file.
    EXPECT_EQ(FileNames(folder_), std::vector<std::string>{"macro.config"});
    ExpectStoredAsShown(store);
  }
}

TEST_F(MacroStoreTest, FiftyMacrosRefuseAddAndImportAndChangeNothing) {
  const fs::path in = ImportFile();
  // A hidden entry counts: it keeps its macro number on the keyboard.
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "one of them hidden" : "all shown");
    Reset();
    std::vector<std::string> names;
    for (int i = 1; i < kMaxMacros; ++i) names.push_back("m" + std::to_string(i));
    Plant(names);
    if (hidden) {
      Json::Value list = List();
      list["MacroInfo"][0]["Guid"] = "../m1";
      ASSERT_TRUE(WriteJsonFile(ListPath(), list));
    }
    MacroStore store(folder_);
    ASSERT_EQ(store.Load().code, Code::Done);
    // The 50th is still taken in.
    const MacroOutcome fiftieth = store.Import(in);
    ASSERT_EQ(fiftieth.code, Code::Done);
    // kMaxMacros - 1 planted entries leave one free number; the import takes it, and the store is
    // then full.
    EXPECT_EQ(fiftieth.number, kMaxMacros - 1);

    const auto before = Snapshot(folder_);
    const auto entries = store.Entries();
    EXPECT_EQ(store.Add().code, Code::Full);
    EXPECT_EQ(store.Import(in).code, Code::Full);
    // Snapshot compares the folder's files byte for byte, so a refusal must not even rewrite the
    // list with identical content.
    EXPECT_EQ(Snapshot(folder_), before);
    EXPECT_EQ(store.Entries(), entries);
  }
}

TEST(MacroKeysTest, DeletingAMacroMovesTheKeysThatRunItOrALaterOne) {
  auto key = [](uint8_t type, uint8_t p1, uint8_t p2 = 0) {
    KeyRecord record;
    // Record fields in order: 7, the type, two parameters, then 0; the defaults are fixed at type
    // 0x20 with 0x29 as the second parameter.
    record.current = {7, type, p1, p2, 0};
    record.defaults = {7, 0x20, 0, 0x29, 0};
    return record;
  };
  KeyRecord reset = key(0x70, 1);
  // A key that ran the deleted macro goes back to its default assignment.
  reset.current = reset.defaults;
  struct Case {
    const char* what;
    KeyRecord before;
    int deleted;
    KeyRecord after;
    bool uses;  // AnyKeyUsesMacro(deleted)
  };
  // Types 0x70 and 0x71 are the ones adjusted. A first parameter equal to the deleted number
  // resets the key, a higher one drops by one with the second parameter kept, and a lower one
  // stays as it is. Type 0x20 with the same number is untouched, and a deleted number of -1
  // changes nothing.
  const Case cases[] = {
      {"runs it", key(0x70, 1), 1, reset, true},
      {"runs it repeatedly", key(0x71, 1, 3), 1, reset, true},
      {"runs a later one", key(0x71, 4, 3), 1, key(0x71, 3, 3), false},
      {"runs an earlier one", key(0x70, 0), 1, key(0x70, 0), false},
      {"another function with that number", key(0x20, 1, 5), 1, key(0x20, 1, 5), false},
      {"no macro", key(0x70, 1), -1, key(0x70, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first record never qualifies, which checks that records not involved are left exactly as
    // they were.
    std::vector<KeyRecord> records = {key(0x20, 0, 4), c.before};
    EXPECT_EQ(AnyKeyUsesMacro(records, c.deleted), c.uses);
    // FixMacroKeys reports whether it changed any record, so the expected result is true exactly
    // when before and after differ.
    EXPECT_EQ(FixMacroKeys(records, c.deleted), !(c.before == c.after));
    EXPECT_EQ(records, (std::vector<KeyRecord>{key(0x20, 0, 4), c.after}));
  }
}

// A keyboard profile whose keys 0..3 run macro 0, macro 1, macro 2 three
// times, and something else that holds a 1.
Json::Value ProfileWithMacroKeys(const std::string& name, const std::string& id) {
  Json::Value profile = ReadJsonFile(kShippedData / "keyboard.Json");
  profile["profilename"] = name;
  profile["profileUUID"] = id;
  // The four assignments pack type, first and second parameter into bytes, in the same order as
  // KeyRecord.
  Json::Value& keys = profile["Device"][0]["KeyList"];
  keys[0]["Assignment"] = 0x700000;
  keys[1]["Assignment"] = 0x700100;
  keys[2]["Assignment"] = 0x710203;
  keys[3]["Assignment"] = 0x200105;
  return profile;
}

TEST_F(MacroStoreTest, DeleteFixesTheKeysOfEveryProfile) {
  Plant({"A", "B", "C"});
  // Work is listed twice, Broken cannot be read, Gone has no file, Open is
  // fixed up by the device that holds it.
  const std::vector<std::string> profiles = {"Work", "Game", "Work", "Broken", "Gone", "Open"};
  Json::Value list;
  for (const std::string& name : profiles) {
    Json::Value entry = ProfileListEntry("p-" + name, name);
    list["profilelist"].append(entry);
    if (name == "Gone" || name == "Broken") continue;
    ASSERT_TRUE(WriteJsonFile(ProfileFilePath(folder_, "p-" + name),
                              ProfileWithMacroKeys(name, "p-" + name)));
  }
  list["profileselect"] = 0;
  ASSERT_TRUE(WriteJsonFile(folder_ / kProfileListFile, list));
  WriteBytes(ProfileFilePath(folder_, "p-Broken"), "{ damaged");
  // Kept so the test can prove that the excluded profile's bytes stay identical.
  const std::string open = ReadBytes(ProfileFilePath(folder_, "p-Open"));

  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  const MacroOutcome deleted = store.Delete(1);
  ASSERT_EQ(deleted.code, Code::Done);
  EXPECT_FALSE(deleted.problem);
  EXPECT_EQ(deleted.number, 1);
  EXPECT_EQ(store.Names(), (std::vector<std::string>{"A", "C"}));
  EXPECT_FALSE(fs::exists(FileOf(IdOf(1))));
  EXPECT_TRUE(fs::exists(FileOf(IdOf(0))));
  EXPECT_TRUE(fs::exists(FileOf(IdOf(2))));

  // Deleting macro 1 resets key 1 to its default and turns key 2's 0x710203 into 0x710103. Keys 0
  // and 3 stay as they are.
  const ProfileKeysFixed fixed = FixMacroKeysInProfiles(folder_, deleted.number, "p-Open");
  // Each profile is fixed once, in list order, even though Work is listed twice. Gone's missing
  // file is skipped without a problem, while Broken's unreadable file is reported and left as it
  // was.
  EXPECT_EQ(fixed.changed, (std::vector<std::string>{"p-Work", "p-Game"}));
  ASSERT_EQ(fixed.problems.size(), 1u);
  EXPECT_EQ(fixed.problems[0].path, ProfileFilePath(folder_, "p-Broken"));
  EXPECT_EQ(fixed.problems[0].kind, FileProblem::Kind::CannotRead);
  for (const char* name : {"Work", "Game"}) {
    SCOPED_TRACE(name);
    Json::Value expected = ProfileWithMacroKeys(name, std::string("p-") + name);
    Json::Value& keys = expected["Device"][0]["KeyList"];
    keys[1]["Assignment"] = keys[1]["DefaultAssignment"];
    keys[2]["Assignment"] = 0x710103;
    EXPECT_EQ(ReadJsonFile(ProfileFilePath(folder_, std::string("p-") + name)), expected);
  }
  EXPECT_EQ(ReadBytes(ProfileFilePath(folder_, "p-Broken")), "{ damaged");
  EXPECT_EQ(ReadBytes(ProfileFilePath(folder_, "p-Open")), open);
  EXPECT_FALSE(fs::exists(ProfileFilePath(folder_, "p-Gone")));

  // A profile that cannot be written keeps its keys and is told; the others
  // are fixed all the same.
  HookGuard guard;
  const std::string work = ReadBytes(ProfileFilePath(folder_, "p-Work"));
  // The first write fails, which is Work's, so Work is reported as CannotSave with the error, and
  // the remaining profiles are fixed regardless.
  FailWrite(1, ENOSPC);
  // Without a profile to skip, Open is included this time. Deleting macro 0 resets every profile's
  // key 0.
  const ProfileKeysFixed failed = FixMacroKeysInProfiles(folder_, 0);
  // Cleared right after the call, so only the call under test meets the write fault.
  platform::SetWriteFaultHookForTesting({});
  EXPECT_EQ(failed.changed, (std::vector<std::string>{"p-Game", "p-Open"}));
  ASSERT_EQ(failed.problems.size(), 2u);
  EXPECT_EQ(failed.problems[0].path, ProfileFilePath(folder_, "p-Work"));
  EXPECT_EQ(failed.problems[0].kind, FileProblem::Kind::CannotSave);
  EXPECT_EQ(failed.problems[0].error, ENOSPC);
  EXPECT_EQ(ReadBytes(ProfileFilePath(folder_, "p-Work")), work);
}

TEST_F(MacroStoreTest, SaveWritesDecimalDelaysAndDistancesWithinRange) {
  Plant({"A"});
  // Delays as files and the editor's edits hold them.
  const std::pair<Json::Value, const char*> delays[] = {
      {"007", "7"},   {"", "0"},    {"70000", "65535"}, {"65535", "65535"},   {"-3", "0"},
      {"12ms", "12"}, {300, "300"}, {70000, "65535"},   {Json::Value(), "0"},
  };
  Json::Value events(Json::arrayValue);
  for (const auto& [delay, saved] : delays) events.append(EventJson(10, 4, "down", delay));
  ASSERT_TRUE(WriteJsonFile(FileOf(IdOf(0)), MacroFile("A", IdOf(0), events)));

  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  std::vector<MacroEvent> read;
  ASSERT_EQ(store.ReadEvents(0, read).code, Code::Done);
  ASSERT_EQ(read.size(), std::size(delays));
  // A plain read followed by a save rewrites every delay in its normalized form.
  ASSERT_EQ(store.SaveEvents(0, read).code, Code::Done);
  const Json::Value saved = ReadJsonFile(FileOf(IdOf(0)))["Events"];
  ASSERT_EQ(saved.size(), std::size(delays));
  for (Json::ArrayIndex i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i]["Delay"], delays[i].second) << delays[i].first.toStyledString();
  }

  // What the editor hands over, out of range; the file under the list's
  // current name.
  ASSERT_EQ(store.Rename(0, "Renamed").code, Code::Done);
  const std::vector<MacroEvent> edited = {
      {macro_event::kMoveX, 300, true, 70000},
      {macro_event::kMoveY, -2, false, -1},
      {macro_event::kKey, 300, true, 5},
      {2, 7, false, 0},
  };
  ASSERT_EQ(store.SaveEvents(0, edited).code, Code::Done);
  Json::Value expected(Json::arrayValue);
  expected.append(EventJson(4, 255, "down", "65535"));
  expected.append(EventJson(5, 0, "up", "0"));
  expected.append(EventJson(10, 300, "down", "5"));
  expected.append(EventJson(2, 7, "up", "0"));
  EXPECT_EQ(ReadJsonFile(FileOf(IdOf(0))), MacroFile("Renamed", IdOf(0), expected));
  ASSERT_EQ(store.ReadEvents(0, read).code, Code::Done);
  // The values read back are the clamped ones, so the file and memory agree after a save.
  EXPECT_EQ(read,
            (std::vector<MacroEvent>{
                {4, 255, true, 65535}, {5, 0, false, 0}, {10, 300, true, 5}, {2, 7, false, 0}}));
}

// The event limit is the editor's: a macro that holds more (another
// program made it) keeps every event through a save; only a file too large
// to be read back is refused, and the old one stays.
TEST_F(MacroStoreTest, EveryEventIsSavedAndTheFileStaysReadable) {
  Plant({"A"});
  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  // Every event takes the widest delay, and the last one also takes the widest number, so the file
  // is as large as kMaxMacroEvents events can make it.
  std::vector<MacroEvent> events(kMaxMacroEvents, {macro_event::kMouseButton, 16, true, 65535});
  // Written as a sum, because the literal 2147483648 does not fit an int before the minus is
  // applied.
  events.back() = {3, -2147483647 - 1, false, 65535};  // the widest number written
  ASSERT_EQ(store.SaveEvents(0, events).code, Code::Done);
  std::vector<MacroEvent> read;
  ASSERT_EQ(store.ReadEvents(0, read).code, Code::Done);
  EXPECT_EQ(read, events);

  // One event more than kMaxMacroEvents is still saved and read back whole, so the store itself
  // does not enforce the editor's limit.
  events.push_back(events.front());
  ASSERT_EQ(store.SaveEvents(0, events).code, Code::Done);
  ASSERT_EQ(store.ReadEvents(0, read).code, Code::Done);
  EXPECT_EQ(read.size(), kMaxMacroEvents + 1);
  EXPECT_EQ(read, events);

  const std::string saved = ReadBytes(FileOf(IdOf(0)));
  events.resize(kMaxMacroFileSize / 32, events.front());  // far more than a file holds
  // The file would exceed kMaxMacroFileSize, so the save is refused with EFBIG, and the earlier
  // bytes must remain on disk.
  const MacroOutcome tooLarge = store.SaveEvents(0, events);
  EXPECT_EQ(tooLarge.code, Code::CannotSave);
  ASSERT_TRUE(tooLarge.problem);
  EXPECT_EQ(tooLarge.problem->error, EFBIG);
  EXPECT_EQ(ReadBytes(FileOf(IdOf(0))), saved);
}

TEST_F(MacroStoreTest, AMacroFileThatCannotBeUsedShowsNoEvents) {
  ReadHookGuard guard;
  struct Case {
    const char* what;
    const char* bytes;  // null: no file
    Code code;
    size_t events;
    bool backupOnSave;
  };
  // A missing or empty file reads as no events and needs no backup. Unparseable JSON, or an Events
  // value that is not an array, gives NotAMacro and is backed up on the next save. Elements that
  // are not objects are skipped, and a name that is not UTF-8 does not stop the events from being
  // read.
  const Case cases[] = {
      {"not saved yet", nullptr, Code::Done, 0, false},
      {"empty", "", Code::Done, 0, false},
      {"not JSON", "{ damaged", Code::NotAMacro, 0, true},
      {"no Events array", R"({"Events": {"Type": 10}})", Code::NotAMacro, 0, true},
      {"elements that are not events",
       R"({"Events": [1, {"Type": 10, "Button": 4, "Action": "Down", "Delay": "5"}, null]})",
       Code::Done, 1, false},
      // Written by another program in another encoding: the events are read.
      {"a name that is not UTF-8",
       "{\"MacroName\": \"caf\xE9\", \"Events\": [{\"Type\": 10, \"Button\": 4, "
       "\"Action\": \"up\", \"Delay\": \"5\"}]}",
       Code::Done, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Plant({"A"}, false);
    if (c.bytes != nullptr) WriteBytes(FileOf(IdOf(0)), c.bytes);
    MacroStore store(folder_);
    ASSERT_EQ(store.Load().code, Code::Done);
    // Starting non-empty proves that ReadEvents clears the output on every outcome, NotAMacro
    // included.
    std::vector<MacroEvent> events = {MacroEvent{}};
    EXPECT_EQ(store.ReadEvents(0, events).code, c.code);
    ASSERT_EQ(events.size(), c.events);
    // Any other "Action" than "down" is a release.
    if (c.events == 1) {
      // "Down" with a capital letter reads as a release, so only the exact text "down" counts as a
      // press.
      EXPECT_EQ(events[0], (MacroEvent{10, 4, false, 5}));
    }
    // A save keeps what it replaces when that was no macro.
    ASSERT_EQ(store.SaveEvents(0, {{10, 4, true, 1}}).code, Code::Done);
    EXPECT_EQ(fs::exists(folder_ / (IdOf(0) + ".mac.bak")), c.backupOnSave);
    if (c.backupOnSave) {
      // The backup holds exactly the bytes that the save replaced.
      EXPECT_EQ(ReadBytes(folder_ / (IdOf(0) + ".mac.bak")), c.bytes);
    }
  }

  // A file that cannot be read is told, and never written over.
  const fs::path file = FileOf(IdOf(0));
  const std::string bytes = ReadBytes(file);
  platform::SetReadFaultHookForTesting(
      [file](const fs::path& path) { return path == file ? EACCES : 0; });
  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  std::vector<MacroEvent> events;
  const MacroOutcome read = store.ReadEvents(0, events);
  EXPECT_EQ(read.code, Code::CannotRead);
  ASSERT_TRUE(read.problem);
  EXPECT_EQ(read.problem->error, EACCES);
  // The save must not write over a file it cannot read; it reports CannotSave with that file's
  // path instead.
  const MacroOutcome saved = store.SaveEvents(0, {{10, 5, true, 1}});
  EXPECT_EQ(saved.code, Code::CannotSave);
  ASSERT_TRUE(saved.problem);
  EXPECT_EQ(saved.problem->path, file);
  EXPECT_EQ(ReadBytes(file), bytes);
}

TEST_F(MacroStoreTest, RenameRefusesBlankAndTakenNames) {
  struct Case {
    const char* what;
    std::string name;
    Code code;
    std::vector<std::string> namesAfter;
  };
  const std::vector<Case> cases = {
      {"blanks", " \t ", Code::NameBlank, {"Fire", "macro_2"}},
      {"empty", "", Code::NameBlank, {"Fire", "macro_2"}},
      {"its own name in other case", "FIRE", Code::NameTaken, {"Fire", "macro_2"}},
      {"its own name", "Fire", Code::NameTaken, {"Fire", "macro_2"}},
      {"another's name in other case", "Macro_2", Code::NameTaken, {"Fire", "macro_2"}},
      {"stored as typed", "  Jump ", Code::Done, {"  Jump ", "macro_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Plant({"Fire", "macro_2"});
    const std::string file = ReadBytes(FileOf(IdOf(0)));
    MacroStore store(folder_);
    ASSERT_EQ(store.Load().code, Code::Done);
    const auto before = Snapshot(folder_);
    EXPECT_EQ(store.Rename(0, c.name).code, c.code);
    EXPECT_EQ(store.Names(), c.namesAfter);
    if (c.code != Code::Done) {
      EXPECT_EQ(Snapshot(folder_), before);
    }
    // The file keeps its old name until the next save.
    EXPECT_EQ(ReadBytes(FileOf(IdOf(0))), file);
    ExpectStoredAsShown(store);
  }
}

TEST_F(MacroStoreTest, ImportListsTheFileAsItIsUnderTheNextFreeName) {
  Plant({"macro_1", "Macro_3"});
  // Not our layout, named after the list's first macro, with comments, a
  // byte-order mark, and larger than a file of an unknown kind may be.
  const std::string bytes =
      "\xEF\xBB\xBF{ // exported elsewhere\r\n  \"MacroName\": \"macro_1\", \"Guid\": \"" +
      IdOf(0) +
      "\",\n  \"Events\": [{\"Type\": 10, \"Button\": 4, \"Action\": \"down\", \"Delay\": 300}],\n"
      "  \"Pad\": \"" +
      std::string(kMaxOtherFileSize, '.') + "\", \"Version\": 64 }";
  const fs::path in = dir_ / "Theirs.txt";
  WriteBytes(in, bytes);
  const auto planted = Snapshot(folder_);

  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  const MacroOutcome outcome = store.Import(in);
  ASSERT_EQ(outcome.code, Code::Done);
  // macro_1 and Macro_3 are taken, so the first free name is macro_2, and the new entry's number
  // is 2, the count before it.
  EXPECT_EQ(outcome.number, 2);
  EXPECT_EQ(store.Names(), (std::vector<std::string>{"macro_1", "Macro_3", "macro_2"}));
  const MacroEntry imported = store.Entries().back();
  // A new identifier is generated, so the copy cannot replace the planted macro whose Guid it
  // carries.
  EXPECT_NE(imported.id, IdOf(0));
  // The file is copied byte for byte; the new name goes into the list only.
  EXPECT_EQ(ReadBytes(store.FileOf(imported)), bytes);
  // The other macros' files are as they were.
  for (const auto& [name, digest] : planted) {
    // The list is skipped because it gained the new entry.
    if (name != kMacroListFile) {
      EXPECT_EQ(Snapshot(folder_).at(name), digest) << name;
    }
  }
  std::vector<MacroEvent> events;
  ASSERT_EQ(store.ReadEvents(2, events).code, Code::Done);
  EXPECT_EQ(events, (std::vector<MacroEvent>{{10, 4, true, 300}}));
  ExpectStoredAsShown(store);
}

TEST_F(MacroStoreTest, ImportRefusesWhatIsNotAMacro) {
  Plant({"A", "B"});
  // The padding alone reaches kMaxMacroFileSize, so the whole file is over the limit.
  std::string tooLarge = R"({"Events": [], "Pad": ")" + std::string(kMaxMacroFileSize, ' ') + "\"}";
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", R"({"Events": [)"},
      {"not UTF-8", "{\"Events\": [], \"MacroName\": \"\xff\xfe\"}"},
      {"empty", ""},
      {"over the size limit", tooLarge},
      {"an array", R"([{"Events": []}])"},
      {"no Events", R"({"MacroName": "x", "Guid": "y"})"},
      {"Events not an array", R"({"Events": {"0": {}}})"},
  };
  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  const auto before = Snapshot(folder_);
  const auto entries = store.Entries();
  const fs::path file = dir_ / "import.mac";
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteBytes(file, bytes);
    EXPECT_EQ(store.Import(file).code, Code::NotAMacro);
    EXPECT_EQ(Snapshot(folder_), before);
    EXPECT_EQ(store.Entries(), entries);
  }
  // A file that is not there is told, not taken for a foreign one.
  const MacroOutcome missing = store.Import(dir_ / "gone.mac");
  EXPECT_EQ(missing.code, Code::CannotRead);
  ASSERT_TRUE(missing.problem);
  EXPECT_EQ(missing.problem->error, ENOENT);
  EXPECT_EQ(Snapshot(folder_), before);
}

TEST_F(MacroStoreTest, ExportCopiesTheSavedFileOrNothing) {
  Plant({"A"});
  // Trailing text that is not JSON shows that Export copies the bytes and does not parse them.
  WriteBytes(FileOf(IdOf(0)), "{ \"Events\": [] } // kept as it is");
  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  const fs::path out = dir_ / "out.mac";
  ASSERT_EQ(store.Export(0, out).code, Code::Done);
  EXPECT_EQ(ReadBytes(out), ReadBytes(FileOf(IdOf(0))));

  // A new macro has nothing saved to copy.
  ASSERT_EQ(store.Add().code, Code::Done);
  const fs::path second = dir_ / "second.mac";
  // Add created no file, so Export has nothing to copy; it reports ENOENT and creates no output.
  const MacroOutcome unsaved = store.Export(1, second);
  EXPECT_EQ(unsaved.code, Code::CannotRead);
  ASSERT_TRUE(unsaved.problem);
  EXPECT_EQ(unsaved.problem->error, ENOENT);
  EXPECT_FALSE(fs::exists(second));

  // A destination folder that does not exist gives CannotSave, with the destination as the problem
  // path.
  const MacroOutcome noFolder = store.Export(0, dir_ / "missing" / "out.mac");
  EXPECT_EQ(noFolder.code, Code::CannotSave);
  ASSERT_TRUE(noFolder.problem);
  EXPECT_EQ(noFolder.problem->path, dir_ / "missing" / "out.mac");
}

TEST_F(MacroStoreTest, ADamagedListShowsEmptyAndIsKeptBeforeItIsReplaced) {
  // Each damage loads as an empty list with Done: bad JSON, an array at the top, MacroInfo as an
  // object, a name that is not UTF-8, and a list over kMaxListFileSize.
  const std::string damages[] = {
      "{ not json",
      "[1, 2]",
      R"({"MacroInfo": {"MacroName": "A", "Guid": "a"}})",
      "{\"MacroInfo\": [{\"MacroName\": \"\xff\"}]}",
      R"({"MacroInfo": [)" + std::string(kMaxListFileSize, ' ') + "]}",
  };
  for (const std::string& damage : damages) {
    SCOPED_TRACE(damage.substr(0, 40));
    Reset();
    WriteBytes(ListPath(), damage);
    MacroStore store(folder_);
    ASSERT_EQ(store.Load().code, Code::Done);
    EXPECT_TRUE(store.Entries().empty());
    // Loading alone writes nothing; the backup is made only when the list is first replaced.
    EXPECT_FALSE(fs::exists(folder_ / "macro.config.bak"));
    ASSERT_EQ(store.Add().code, Code::Done);
    // The first write keeps the damaged bytes as macro.config.bak before it replaces the list.
    EXPECT_EQ(ReadBytes(folder_ / "macro.config.bak"), damage);
    // Once: the list is sound after the first write.
    ASSERT_EQ(store.Add().code, Code::Done);
    EXPECT_EQ(FileNames(folder_), (std::vector<std::string>{"macro.config", "macro.config.bak"}));
    EXPECT_EQ(store.Names(), (std::vector<std::string>{"macro_1", "macro_2"}));
    ExpectStoredAsShown(store);
  }

  // A list that cannot be read may be fine: it is never replaced.
  ReadHookGuard guard;
  Reset();
  Plant({"A"});
  const fs::path list = ListPath();
  // A read fault on the list alone: Load reports it, and Add and Import refuse with CannotRead, so
  // a list that may be sound is never overwritten.
  platform::SetReadFaultHookForTesting(
      [list](const fs::path& path) { return path == list ? EIO : 0; });
  const auto before = Snapshot(folder_);
  MacroStore store(folder_);
  const MacroOutcome loaded = store.Load();
  EXPECT_EQ(loaded.code, Code::CannotRead);
  ASSERT_TRUE(loaded.problem);
  EXPECT_EQ(loaded.problem->path, list);
  EXPECT_EQ(store.Add().code, Code::CannotRead);
  // ImportFile writes into dir_, outside folder_, so the snapshot comparison below is unaffected.
  EXPECT_EQ(store.Import(ImportFile()).code, Code::CannotRead);
  EXPECT_EQ(Snapshot(folder_), before);
}

TEST_F(MacroStoreTest, AFailedWriteChangesNothing) {
  HookGuard guard;
  const fs::path in = ImportFile();
  const fs::path out = dir_ / "out.mac";
  struct Case {
    const char* what;
    std::function<MacroOutcome(MacroStore&)> run;
    int failingWrite;
    fs::path failing;  // relative to the folder unless absolute
  };
  // FailWrite(n, ENOSPC) fails the n-th write. Import writes the macro file first and the list
  // second, so failing either leaves both the folder and the entries unchanged. Export's path is
  // absolute, and folder_ / out yields out itself, because std::filesystem's / keeps an absolute
  // right operand.
  const std::vector<Case> cases = {
      {"add", [](MacroStore& s) { return s.Add(); }, 1, kMacroListFile},
      {"import, its file", [&](MacroStore& s) { return s.Import(in); }, 1, ""},
      {"import, the list", [&](MacroStore& s) { return s.Import(in); }, 2, kMacroListFile},
      {"rename", [](MacroStore& s) { return s.Rename(1, "Z"); }, 1, kMacroListFile},
      {"delete", [](MacroStore& s) { return s.Delete(1); }, 1, kMacroListFile},
      {"save",
       [](MacroStore& s) {
         return s.SaveEvents(1, {{10, 4, true, 1}});
       },
       1, IdOf(1) + ".mac"},
      {"export", [&](MacroStore& s) { return s.Export(1, out); }, 1, out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Plant({"A", "B", "C"});
    MacroStore store(folder_);
    ASSERT_EQ(store.Load().code, Code::Done);
    const auto before = Snapshot(folder_);
    const auto entries = store.Entries();

    FailWrite(c.failingWrite, ENOSPC);
    const MacroOutcome outcome = c.run(store);
    platform::SetWriteFaultHookForTesting({});
    EXPECT_EQ(outcome.code, Code::CannotSave);
    ASSERT_TRUE(outcome.problem);
    EXPECT_EQ(outcome.problem->error, ENOSPC);
    if (c.failing.empty()) {
      // The imported file's identifier is generated, so only its folder and its extension can be
      // checked.
      EXPECT_EQ(outcome.problem->path.parent_path(), folder_);
      EXPECT_EQ(outcome.problem->path.extension(), ".mac");
    } else {
      EXPECT_EQ(outcome.problem->path, folder_ / c.failing);
    }
    EXPECT_EQ(store.Entries(), entries);
    EXPECT_EQ(Snapshot(folder_), before);
    // Only the export case would create out, and its write fails.
    EXPECT_FALSE(fs::exists(out));
  }

  // Delete: the entry is gone even when what stands where its file was
  // cannot be removed.
  const fs::path file = FileOf(IdOf(1));
  fs::remove(file);
  // A folder standing at the macro file's path makes the file removal fail.
  fs::create_directory(file);
  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  const MacroOutcome deleted = store.Delete(1);
  // The entry is still removed and its number returned; the failed removal comes back only as a
  // problem carrying that path.
  EXPECT_EQ(deleted.code, Code::Done);
  EXPECT_EQ(deleted.number, 1);
  ASSERT_TRUE(deleted.problem);
  EXPECT_EQ(deleted.problem->path, file);
  EXPECT_EQ(store.Names(), (std::vector<std::string>{"A", "C"}));
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(MacroStoreTest, UnusableEntriesAreSkippedAndKeptWithTheirNumbers) {
  // Unusable entries: a Guid leading outside the folder, a non-object, an empty Guid, a numeric
  // Guid, and a Guid containing a slash.
  Json::Value unusable[5];
  unusable[0]["MacroName"] = "macro_1";
  unusable[0]["Guid"] = "../outside";
  unusable[1] = 5;
  unusable[2]["MacroName"] = "no identifier";
  unusable[2]["Guid"] = "";
  unusable[3]["MacroName"] = "a number";
  unusable[3]["Guid"] = 7;
  unusable[4]["MacroName"] = "a path";
  unusable[4]["Guid"] = "a/b";
  Json::Value list;
  list["MacroInfo"].append(unusable[0]);
  list["MacroInfo"].append(unusable[1]);
  // jsoncpp's non-const operator[] extends an array to the given index, so this places A at
  // position 2, right after the two appended entries.
  list["MacroInfo"][2]["MacroName"] = "A";
  list["MacroInfo"][2]["Guid"] = IdOf(2);
  list["MacroInfo"].append(unusable[2]);
  list["MacroInfo"].append(unusable[3]);
  list["MacroInfo"][5]["MacroName"] = "B";
  list["MacroInfo"][5]["Guid"] = IdOf(5);
  list["MacroInfo"].append(unusable[4]);
  ASSERT_TRUE(WriteJsonFile(ListPath(), list));
  WriteBytes(dir_ / "outside.mac", "outside");
  WriteBytes(FileOf(IdOf(2)), R"({"Events": []})");

  MacroStore store(folder_);
  ASSERT_EQ(store.Load().code, Code::Done);
  // A shown entry's number is its position in the file's list, so A is 2 and B is 5.
  EXPECT_EQ(store.Entries(), (std::vector<MacroEntry>{{"A", IdOf(2), 2}, {"B", IdOf(5), 5}}));
  // A hidden entry's name is taken all the same.
  const MacroOutcome added = store.Add();
  ASSERT_EQ(added.code, Code::Done);
  // The new entry is appended as the seventh element, so its number is 7. It is named macro_2
  // because the hidden entry at position 0 holds macro_1.
  EXPECT_EQ(added.number, 7);
  EXPECT_EQ(store.Names(), (std::vector<std::string>{"A", "B", "macro_2"}));
  // Each entry is changed at its own place.
  ASSERT_EQ(store.Rename(1, "Z").code, Code::Done);
  EXPECT_EQ(List()["MacroInfo"][5]["MacroName"].asString(), "Z");
  const MacroOutcome deleted = store.Delete(0);
  ASSERT_EQ(deleted.code, Code::Done);
  // Deleting A frees number 2, and the entries after it move down by one: B from 5 to 4 and
  // macro_2 from 7 to 6.
  EXPECT_EQ(deleted.number, 2);
  // Deleting A removes its file, while outside.mac, named by the hidden entry's "../outside", is
  // checked below to remain.
  EXPECT_FALSE(fs::exists(FileOf(IdOf(2))));
  EXPECT_EQ(store.Entries(),
            (std::vector<MacroEntry>{{"Z", IdOf(5), 4}, {"macro_2", store.Entries()[1].id, 6}}));

  std::vector<Json::Value> kept;
  const Json::Value after = List();
  for (const Json::Value& entry : after["MacroInfo"]) {
    const std::string name = entry.isObject() ? entry["MacroName"].asString() : "";
    if (name != "Z" && name != "macro_2") kept.push_back(entry);
  }
  // The unusable entries survive every edit unchanged and in their original order.
  EXPECT_EQ(kept, std::vector<Json::Value>(std::begin(unusable), std::end(unusable)));
  EXPECT_EQ(ReadBytes(dir_ / "outside.mac"), "outside");
  ExpectStoredAsShown(store);
}

TEST_F(MacroStoreTest, AnotherInstancesDeleteIsNotUndone) {
  Plant({"A", "B"});
  MacroStore first(folder_);
  MacroStore second(folder_);
  ASSERT_EQ(first.Load().code, Code::Done);
  ASSERT_EQ(second.Load().code, Code::Done);
  ASSERT_EQ(first.Delete(1).code, Code::Done);
  // The second still shows B: neither a save nor a rename brings it back.
  EXPECT_EQ(second.SaveEvents(1, {{10, 4, true, 1}}).code, Code::Nothing);
  EXPECT_FALSE(fs::exists(FileOf(IdOf(1))));
  EXPECT_EQ(second.Entries(), first.Entries());
  // A rename of the vanished entry is refused in the same way, and the list on disk keeps only A.
  EXPECT_EQ(second.Rename(1, "Z").code, Code::Nothing);
  EXPECT_EQ(second.Names(), std::vector<std::string>{"A"});
  ExpectStoredAsShown(second);
}

}  // namespace
}  // namespace orvik::settings
