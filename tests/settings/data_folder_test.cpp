// The per-user data folder and the default data folder.
#include "platform/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/product.h"
#include "settings/data_paths.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(DataFolderTest, XdgDataHomeThenProductTitleThenDeviceFolder) {
  TempFolder dir;
  ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
  const fs::path user = platform::UserDataFolder();
  EXPECT_EQ(user, dir.path() / platform::kProductTitle);
  EXPECT_TRUE(fs::is_directory(user));
  for (std::string_view kind : {kKeyboardFolder, kMouseFolder, kMousePadFolder, kHeadsetFolder}) {
    const fs::path folder = platform::DeviceDataFolder(kind);
    EXPECT_EQ(folder, user / std::string(kind));
    EXPECT_TRUE(fs::is_directory(folder));
  }
}

TEST(DataFolderTest, RelativeXdgDataHomeFallsBackToHome) {
  TempFolder dir;
  ScopedEnv xdg("XDG_DATA_HOME", "relative/path");
  ScopedEnv home("HOME", dir.path().c_str());
  EXPECT_EQ(platform::UserDataFolder(), dir.path() / ".local/share" / platform::kProductTitle);
}

TEST(DataFolderTest, FolderNamesThatAreNotPlainNamesAreRefused) {
  TempFolder dir;
  ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
  for (const char* bad : {"", ".", "..", "a/b", "../x", "a\\b"}) {
    EXPECT_TRUE(platform::DeviceDataFolder(bad).empty()) << bad;
  }
}

TEST(DataFolderTest, AFolderThatCannotBeCreatedGivesAnEmptyPath) {
  TempFolder dir;
  testing::WriteBytes(dir / "file", "x");  // a file where a folder should go
  ScopedEnv xdg("XDG_DATA_HOME", (dir / "file").c_str());
  EXPECT_TRUE(platform::UserDataFolder().empty());
  EXPECT_TRUE(platform::DeviceDataFolder("keyboard").empty());
}

// Next to the program in a build tree (it holds "skin"), <prefix>/share/orvik
// for a program installed in <prefix>/bin.
TEST(DataFolderTest, ResourceFolderIsNextToTheProgramOrInTheInstalledShareFolder) {
  TempFolder dir;
  fs::create_directories(dir / "build/bin/skin");
  fs::create_directories(dir / "prefix/bin");
  fs::create_directories(dir / "odd/bin");
  testing::WriteBytes(dir / "odd/bin/skin", "x");  // a file named skin is no skin
  fs::create_directories(dir / "odd/share/orvik/skin");
  const struct {
    fs::path programFolder;
    fs::path resources;
  } cases[] = {
      {dir / "build/bin", dir / "build/bin"},
      {dir / "prefix/bin", dir / "prefix/share/orvik"},  // whether that exists or not
      {dir / "odd/bin", dir / "odd/share/orvik"},
      {"/usr/bin", "/usr/share/orvik"},
      {"/", "/share/orvik"},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ResourceFolderFor(c.programFolder), c.resources) << c.programFolder;
  }
  EXPECT_EQ(platform::ResourceFolder(), platform::ResourceFolderFor(platform::ExecutableFolder()));
}

TEST(DataFolderTest, DefaultDataFolderIsInTheResourceFolderUnlessSet) {
  platform::SetDefaultDataFolder({});
  EXPECT_EQ(platform::DefaultDataFolder(), platform::ResourceFolder() / "DefaultData");
  platform::SetDefaultDataFolder("/some/where");
  EXPECT_EQ(platform::DefaultDataFolder(), fs::path("/some/where"));
  platform::SetDefaultDataFolder({});
}

TEST(DataPathsTest, FileNamesOfADeviceFolder) {
  EXPECT_EQ(ProfileFilePath("/d/keyboard", "2024_03_07_14_05_09_123"),
            fs::path("/d/keyboard/2024_03_07_14_05_09_123.Json"));
  EXPECT_EQ(DefaultProfilePath("/p/DefaultData", kMousePadFolder), fs::path("/p/DefaultData/MousePad.Json"));
  EXPECT_EQ(LightConfigPath("/d/HD"), fs::path("/d/HD/velto_light.config"));
}

}  // namespace
}  // namespace orvik::settings
