// Which desktop settings tool opens the keyboard and mouse settings, and
// that it is started detached with its arguments.
#include "platform/desktop_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace orvik::platform {
namespace {

namespace fs = std::filesystem;

std::string CommandLine(const SettingsCommand& c) {
  std::string line = c.program;
  for (const std::string& a : c.arguments) line += " " + a;
  return line;
}

TEST(DesktopSettingsTest, TheCurrentDesktopsToolComesFirst) {
  struct Case {
    const char* desktops;
    DesktopSettingsPage page;
    const char* first;
  };
  const Case cases[] = {
      {"ubuntu:GNOME", DesktopSettingsPage::Keyboard, "gnome-control-center keyboard"},
      {"KDE", DesktopSettingsPage::Mouse, "systemsettings kcm_mouse"},
      {"xfce", DesktopSettingsPage::Keyboard, "xfce4-keyboard-settings"},
      {"X-Cinnamon", DesktopSettingsPage::Mouse, "cinnamon-settings mouse"},
      {"", DesktopSettingsPage::Mouse, "gnome-control-center mouse"},
      {"Unknown::", DesktopSettingsPage::Keyboard, "gnome-control-center keyboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktops);
    const auto candidates = DesktopSettingsCandidates(c.page, c.desktops);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(CommandLine(candidates.front()), c.first);
    // Every other desktop's tool follows, each once.
    for (size_t i = 0; i < candidates.size(); ++i) {
      for (size_t j = i + 1; j < candidates.size(); ++j) {
        EXPECT_NE(CommandLine(candidates[i]), CommandLine(candidates[j]));
      }
    }
    EXPECT_GE(candidates.size(), 6u);
  }
}

class DesktopSettingsLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/orvik-desktop-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    if (const char* p = std::getenv("PATH")) oldPath_ = p;
    if (const char* d = std::getenv("XDG_CURRENT_DESKTOP")) oldDesktop_ = d;
    ::setenv("PATH", folder_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    if (oldDesktop_.empty()) {
      ::unsetenv("XDG_CURRENT_DESKTOP");
    } else {
      ::setenv("XDG_CURRENT_DESKTOP", oldDesktop_.c_str(), 1);
    }
    fs::remove_all(folder_);
  }
  // A tool that writes its arguments into a file named after it.
  void Tool(const std::string& name, bool executable = true) {
    const fs::path file = folder_ / name;
    std::ofstream(file) << "#!/bin/sh\necho \"$@\" > \"" << (folder_ / (name + ".ran")).string()
                        << ".tmp\" && /bin/mv \"" << (folder_ / (name + ".ran")).string() << ".tmp\" \""
                        << (folder_ / (name + ".ran")).string() << "\"\n";
    ::chmod(file.c_str(), executable ? 0755 : 0644);
  }
  std::string Ran(const std::string& name) const {
    const fs::path file = folder_ / (name + ".ran");
    for (int i = 0; i < 200 && !fs::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(file);
    if (!in) return "(not run)";
    std::string line;
    std::getline(in, line);
    return line;
  }

  fs::path folder_;
  std::string oldPath_;
  std::string oldDesktop_;
};

TEST_F(DesktopSettingsLaunchTest, TheInstalledToolStartsDetachedWithItsArguments) {
  Tool("gnome-control-center");
  Tool("xfce4-mouse-settings");
  ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
  EXPECT_EQ(OpenDesktopSettings(DesktopSettingsPage::Mouse), DesktopSettingsResult::Started);
  EXPECT_EQ(Ran("xfce4-mouse-settings"), "");
  // On another desktop whose own tool is missing, the first one found runs.
  ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  EXPECT_EQ(OpenDesktopSettings(DesktopSettingsPage::Keyboard), DesktopSettingsResult::Started);
  EXPECT_EQ(Ran("gnome-control-center"), "keyboard");
  // The tools are not our children: nothing is left to reap.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(DesktopSettingsLaunchTest, NoToolInstalledIsSaid) {
  Tool("gnome-control-center", /*executable=*/false);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_EQ(OpenDesktopSettings(DesktopSettingsPage::Keyboard), DesktopSettingsResult::NoneFound);
  EXPECT_FALSE(fs::exists(folder_ / "gnome-control-center.ran"));
}

}  // namespace
}  // namespace orvik::platform
