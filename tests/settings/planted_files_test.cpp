// Whatever is found where a settings file belongs (a pipe, a folder, a giant,
// a file the program may not read, a link to a file elsewhere, a damaged
// profile list beside the user's profiles), the program never hangs, never
// overwrites what it could not read or what lies outside its folder, keeps
// what it replaces as ".bak", and cuts the user off from no profile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "platform/data_folder.h"
#include "settings/json_file.h"
#include "settings/keyboard_profile_data.h"
#include "settings/profile_list.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

namespace fs = std::filesystem;
using testing::FileNames;
using testing::kShippedData;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

constexpr const char* kProfileId = "2024_03_07_14_05_09_123";

// The user's own profile: something the defaults do not have.
std::string UserProfile(const std::string& name, int repeat) {
  return R"({"profilename": ")" + name + R"(", "Device": [ {"SystemStages": {"Repeat": )" +
         std::to_string(repeat) + "} } ] }";
}

fs::path Backup(const fs::path& file) {
  fs::path backup = file;
  backup += ".bak";
  return backup;
}

void SystemSetting(CKeyboardProfiledata& profile) {
  KeyboardSystemRecord system = profile.GetSystemRecord();
  system.repeat = 9;
  profile.SetSystemRecord(system);
}

// Runs f on another thread and fails (instead of hanging) when it waits.
template <typename F>
auto WithinSeconds(F f) {
  auto running = std::async(std::launch::async, std::move(f));
  if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // A thread stuck in a read cannot be ended: fail the whole run at once.
    std::fputs("FAIL: the program waited on a file\n", stderr);
    std::abort();
  }
  return running.get();
}

class PlantedFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetReadFaultHookForTesting({});
    platform::SetWriteFaultHookForTesting({});
  }
  void DenyReading(const fs::path& file) {
    platform::SetReadFaultHookForTesting(
        [file](const fs::path& path) { return path == file ? EACCES : 0; });
  }
  TempFolder dir_;
  const fs::path folder_ = dir_ / "keyboard";
  const fs::path file_ = folder_ / (std::string(kProfileId) + ".Json");
  const fs::path shipped_ = kShippedData / "keyboard.Json";
};

TEST_F(PlantedFiles, AProfileIsNeverWaitedOnNeverLostAndNeverWrittenOutside) {
  enum class Expect {
    SeededBesideBackup,  // moved aside as .bak, a new file from the defaults
    LeftAlone,           // not readable: untouched, defaults in memory only
    LoadedThenLinkReplaced,
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& file, const fs::path& outside)> plant;
    Expect expect;
  };
  const Case cases[] = {
      {"a named pipe", [](const fs::path& f, const fs::path&) { ::mkfifo(f.c_str(), 0600); },
       Expect::SeededBesideBackup},
      {"a folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f); },
       Expect::SeededBesideBackup},
      {"larger than any profile",
       [](const fs::path& f, const fs::path&) {
         WriteBytes(f, std::string(kMaxProfileFileSize + 1, ' ') + "{}");
       },
       Expect::SeededBesideBackup},
      {"not readable",
       [&](const fs::path& f, const fs::path&) {
         WriteBytes(f, UserProfile("mine", 7));
         DenyReading(f);
       },
       Expect::LeftAlone},
      {"a link to a file elsewhere",
       [](const fs::path& f, const fs::path& outside) {
         WriteBytes(outside, UserProfile("elsewhere", 5));
         fs::create_symlink(outside, f);
       },
       Expect::LoadedThenLinkReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path outside = dir_ / "outside.Json";
    fs::remove(outside);
    c.plant(file_, outside);
    const std::string outsideBefore = ReadBytes(outside);
    // Only a regular file is read here: the test must not wait on a pipe either.
    const std::string before = fs::is_regular_file(file_) ? ReadBytes(file_) : std::string();

    CKeyboardProfiledata profile;
    profile.SetDefaultPath(shipped_);
    profile.SetProfilePath(file_);
    const Json::Value settings = WithinSeconds([&] { return profile.Load(file_); });
    const Json::Value defaults = ReadJsonFile(shipped_)["Device"][0];
    SystemSetting(profile);
    const bool saved = WithinSeconds([&] { return profile.Save(); });
    platform::SetReadFaultHookForTesting({});

    switch (c.expect) {
      case Expect::SeededBesideBackup:
        EXPECT_EQ(settings, defaults);
        EXPECT_TRUE(fs::exists(fs::symlink_status(Backup(file_))));
        EXPECT_TRUE(saved);
        EXPECT_EQ(ReadJsonFile(file_)["Device"][0]["SystemStages"]["Repeat"].asInt(), 9);
        EXPECT_FALSE(profile.TakeFileProblem());
        break;
      case Expect::LeftAlone: {
        EXPECT_EQ(profile.GetLoadOutcome(), LoadOutcome::Unreadable);
        EXPECT_EQ(settings, defaults);
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadBytes(file_), before);  // the user's repeat rate 7 is still there
        EXPECT_FALSE(fs::exists(Backup(file_)));
        const auto problem = profile.TakeFileProblem();
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, FileProblem::Kind::CannotRead);
        EXPECT_EQ(problem->error, EACCES);
        EXPECT_EQ(problem->path, file_);
        break;
      }
      case Expect::LoadedThenLinkReplaced:
        EXPECT_EQ(profile.GetLoadOutcome(), LoadOutcome::Loaded);
        EXPECT_EQ(settings["SystemStages"]["Repeat"].asInt(), 5);
        EXPECT_TRUE(saved);
        EXPECT_FALSE(fs::is_symlink(file_));
        EXPECT_EQ(ReadBytes(outside), outsideBefore);
        EXPECT_EQ(ReadJsonFile(file_)["Device"][0]["SystemStages"]["Repeat"].asInt(), 9);
        break;
    }
  }
}

// Saves write from memory while the file is as this program left it; a file
// changed by someone else meanwhile is read again (its other members kept).
TEST_F(PlantedFiles, SavesDoNotReadTheProfileAgainUnlessItChanged) {
  fs::create_directories(folder_);
  WriteBytes(file_, UserProfile("mine", 7));
  CKeyboardProfiledata profile;
  profile.SetDefaultPath(shipped_);
  profile.SetProfilePath(file_);
  profile.Load(file_);
  // Reads of the profile made by its saves (not by the checks here).
  int reads = 0;
  bool counting = false;
  platform::SetReadFaultHookForTesting([&](const fs::path& path) {
    if (counting && path == file_) ++reads;
    return 0;
  });
  auto save = [&] {
    counting = true;
    const bool saved = profile.Save();
    counting = false;
    return saved;
  };
  for (int repeat = 10; repeat < 15; ++repeat) {
    KeyboardSystemRecord system = profile.GetSystemRecord();
    system.repeat = static_cast<uint16_t>(repeat);
    profile.SetSystemRecord(system);
    ASSERT_TRUE(save());
  }
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(ReadJsonFile(file_)["Device"][0]["SystemStages"]["Repeat"].asInt(), 14);
  EXPECT_EQ(ReadJsonFile(file_)["profilename"].asString(), "mine");

  Json::Value renamed = ReadJsonFile(file_);
  renamed["profilename"] = "renamed by the profile panel";
  ASSERT_TRUE(WriteJsonFile(file_, renamed));
  ASSERT_TRUE(save());
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(ReadJsonFile(file_)["profilename"].asString(), "renamed by the profile panel");
  EXPECT_EQ(ReadJsonFile(file_)["Device"][0]["SystemStages"]["Repeat"].asInt(), 14);
}

// A list that cannot be used is made again from the profile files; one the
// program may not read is left as it is (it may be fine), the files serve
// from memory and the problem is told.
TEST_F(PlantedFiles, AProfileListIsRebuiltFromTheProfilesThatAreThere) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& list)> plant;
    bool backup;  // what was there is kept as .bak
    bool leftAlone = false;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, false},
      {"truncated", [](const fs::path& l) { WriteBytes(l, R"({"profilelist": [ {"profilena)"); },
       true},
      {"without usable entries",
       [](const fs::path& l) { WriteBytes(l, R"({"profilelist": [ {"profilename": "x"} ]})"); },
       true},
      {"a folder", [](const fs::path& l) { fs::create_directory(l); }, true},
      {"a named pipe", [](const fs::path& l) { ::mkfifo(l.c_str(), 0600); }, true},
      {"larger than any list",
       [](const fs::path& l) { WriteBytes(l, std::string(kMaxListFileSize + 1, ' ') + "{}"); },
       true},
      {"not readable",
       [&](const fs::path& l) {
         WriteBytes(l, R"({"profilelist": [], "profileselect": 0})");
         DenyReading(l);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteBytes(folder_ / "2024_01_01_00_00_00_000.Json", UserProfile("Work", 1));
    WriteBytes(folder_ / "2024_02_01_00_00_00_000.json", UserProfile("Game", 2));
    WriteBytes(folder_ / "2024_03_01_00_00_00_000.Json", "{ damaged");  // not a profile now
    WriteBytes(folder_ / "macro.config", R"({"MacroInfo": []})");
    const fs::path list = folder_ / kProfileListFile;
    c.plant(list);
    // (a pipe is never opened here: it would block)
    const std::string planted = c.leftAlone ? ReadBytes(list) : std::string();

    const SelectedProfile selected =
        WithinSeconds([&] { return EnsureProfileList(folder_, shipped_); });
    platform::SetReadFaultHookForTesting({});
    EXPECT_EQ(selected.id, "2024_01_01_00_00_00_000");
    EXPECT_EQ(selected.name, "Work");
    EXPECT_EQ(fs::exists(fs::symlink_status(Backup(list))), c.backup);
    if (c.leftAlone) {
      ASSERT_TRUE(selected.problem);
      EXPECT_EQ(selected.problem->kind, FileProblem::Kind::CannotRead);
      EXPECT_EQ(selected.problem->error, EACCES);
      EXPECT_EQ(ReadBytes(list), planted);
      EXPECT_EQ(FileNames(folder_).size(), 5u);
      continue;
    }
    EXPECT_FALSE(selected.problem);
    const Json::Value written = ReadJsonFile(list);
    ASSERT_EQ(written["profilelist"].size(), 2u);
    EXPECT_EQ(written["profilelist"][1]["profilename"].asString(), "Game");
    EXPECT_EQ(written["profilelist"][1]["profileUUID"].asString(), "2024_02_01_00_00_00_000");
    // No new profile was made beside the user's.
    size_t profiles = 0;
    for (const std::string& name : FileNames(folder_)) {
      if (name.size() > 5 && (name.ends_with(".Json") || name.ends_with(".json"))) ++profiles;
    }
    EXPECT_EQ(profiles, 3u);
  }
}

TEST_F(PlantedFiles, AListThatCannotBeWrittenIsUsedFromMemoryAndSaysSo) {
  fs::create_directories(folder_);
  WriteBytes(folder_ / "2024_01_01_00_00_00_000.Json", UserProfile("Work", 1));
  platform::SetWriteFaultHookForTesting([](platform::WriteStage stage, size_t) {
    return stage == platform::WriteStage::Write ? ENOSPC : 0;
  });
  const SelectedProfile selected = EnsureProfileList(folder_, shipped_);
  platform::SetWriteFaultHookForTesting({});
  EXPECT_EQ(selected.name, "Work");
  ASSERT_TRUE(selected.problem);
  EXPECT_EQ(selected.problem->kind, FileProblem::Kind::CannotSave);
  EXPECT_EQ(selected.problem->error, ENOSPC);
  EXPECT_EQ(FileNames(folder_), std::vector<std::string>{"2024_01_01_00_00_00_000.Json"});

  // Nothing there at all: a first profile is chosen, but no file is made
  // while its list cannot be written.
  fs::remove(folder_ / "2024_01_01_00_00_00_000.Json");
  platform::SetWriteFaultHookForTesting([](platform::WriteStage stage, size_t) {
    return stage == platform::WriteStage::Write ? ENOSPC : 0;
  });
  const SelectedProfile first = EnsureProfileList(folder_, shipped_);
  platform::SetWriteFaultHookForTesting({});
  EXPECT_EQ(first.name, kFirstProfileName);
  EXPECT_FALSE(first.id.empty());
  EXPECT_TRUE(first.problem);
  EXPECT_TRUE(FileNames(folder_).empty());

  // The first profile's file cannot be written while the list could be:
  // no list names a profile without its file.
  int writes = 0;
  platform::SetWriteFaultHookForTesting([&](platform::WriteStage stage, size_t) {
    return stage == platform::WriteStage::CreateTemp && writes++ == 0 ? ENOSPC : 0;
  });
  const SelectedProfile unseeded = EnsureProfileList(folder_, shipped_);
  platform::SetWriteFaultHookForTesting({});
  ASSERT_TRUE(unseeded.problem);
  EXPECT_EQ(unseeded.problem->path, folder_ / (unseeded.id + ".Json"));
  EXPECT_EQ(unseeded.problem->error, ENOSPC);
  EXPECT_TRUE(FileNames(folder_).empty());
}

TEST_F(PlantedFiles, ADamagedLightConfigurationIsKeptAndSeededAgain) {
  fs::create_directories(folder_);
  const fs::path config = folder_ / "velto_light.config";
  for (const std::string& damage :
       {std::string("{ not json"), std::string(kMaxListFileSize + 1, 'x')}) {
    SCOPED_TRACE(damage.substr(0, 10));
    fs::remove(Backup(config));
    WriteBytes(config, damage);
    CKeyboardProfiledata profile;
    profile.SetDefaultPath(shipped_);
    const Json::Value loaded = profile.LoadLightConfig(config);
    EXPECT_TRUE(loaded.isObject());
    EXPECT_EQ(ReadBytes(Backup(config)), damage);
    EXPECT_EQ(ReadBytes(config), ReadBytes(kShippedData / "velto_light.config"));
  }
}

TEST(StaleTemporaries, OnlyThoseOfEndedProcessesAreRemoved) {
  TempFolder dir;
  fs::create_directories(dir / "keyboard");
  // A process that has ended, and one that runs.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(running, 0);
  const std::string gone = std::to_string(ended);
  const std::string alive = std::to_string(running);
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> names = {
      ".ProfileList.ini.tmp-" + gone + "-0",        // ended: removed
      "keyboard/.2024_x.Json.tmp-" + gone + "-17",  // in a device folder: removed
      "keyboard/.2024_x.Json.tmp-" + alive + "-3",  // a running program's write
      ".main.ini.tmp-" + self + "-1",               // our own
      "notes.tmp-" + gone + "-1",                   // not our naming
      ".x.tmp-" + gone,                             // not our naming
      "keyboard/2024_x.Json",                       // the user's file
  };
  for (const std::string& name : names) WriteBytes(dir / name, "partial");
  EXPECT_EQ(platform::RemoveStaleTemporaries(dir.path()), 2u);
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(fs::exists(dir / names[i]), i >= 2);
  }
}

}  // namespace
}  // namespace orvik::settings
