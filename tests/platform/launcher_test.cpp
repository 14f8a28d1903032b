// Starting the updater programs: detached or watched, in their folder, with
// their arguments; a program that cannot run is told, not taken for started.
#include "platform/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvik::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvik-launch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A shell script in the folder; executable unless told otherwise.
  fs::path Script(const std::string& name, const std::string& body, bool executable = true) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits up to 5 s for a file a detached program writes.
  static bool WaitForFile(const fs::path& path) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      std::error_code ec;
      if (fs::file_size(path, ec) > 0 && !ec) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  fs::path dir_;
};

TEST_F(LauncherTest, OpenRunsTheProgramInItsFolderWithItsArgument) {
  const fs::path updater = Script("黑色布丁.exe", "pwd > out.txt; echo \"$1|$#\" >> out.txt");
  LaunchRequest request{updater, {"On the upgrade"}, dir_};
  int error = 0;
  EXPECT_EQ(CurrentLauncher().Open(request, &error), LaunchResult::Started);
  ASSERT_TRUE(WaitForFile(dir_ / "out.txt"));
  // The detached program may still be writing its second line.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Read(dir_ / "out.txt"), fs::canonical(dir_).string() + "\nOn the upgrade|1\n");
}

TEST_F(LauncherTest, OpenTellsWhyAProgramCannotStart) {
  const fs::path notExecutable = Script("plain.exe", "exit 0", false);
  const fs::path badFormat = dir_ / "garbage.exe";
  std::ofstream(badFormat) << "\x7f"
                           << "ELF not really";
  ::chmod(badFormat.c_str(), 0755);
  const struct {
    const char* what;
    LaunchRequest request;
    LaunchResult expect;
  } cases[] = {
      {"missing file", {dir_ / "US.exe", {}, dir_}, LaunchResult::NotFound},
      {"missing folder", {notExecutable, {}, dir_ / "nowhere"}, LaunchResult::NotFound},
      {"not executable", {notExecutable, {}, dir_}, LaunchResult::CannotStart},
      {"a folder", {dir_, {}, dir_}, LaunchResult::CannotStart},
      {"not a program", {badFormat, {}, dir_}, LaunchResult::CannotStart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int error = 0;
    EXPECT_EQ(CurrentLauncher().Open(c.request, &error), c.expect);
    EXPECT_NE(error, 0);
    int status = CurrentLauncher().Run(c.request, StopEvent());
    EXPECT_EQ(status, kRunNotStarted);
  }
}

TEST_F(LauncherTest, RunWaitsForTheExitStatus) {
  StopEvent stop;
  EXPECT_EQ(CurrentLauncher().Run({Script("ok.exe", "exit 0"), {}, dir_}, stop), 0);
  EXPECT_EQ(CurrentLauncher().Run({Script("three.exe", "exit 3"), {}, dir_}, stop), 3);
  EXPECT_EQ(CurrentLauncher().Run({Script("killed.exe", "kill -TERM $$"), {}, dir_}, stop),
            128 + 15);
  EXPECT_EQ(
      CurrentLauncher().Run({Script("args.exe", "test \"$1\" = /x/fw.bin && test \"$(pwd)\" = \"" +
                                                    fs::canonical(dir_).string() + "\""),
                             {"/x/fw.bin"},
                             dir_},
                            stop),
      0);
}

TEST_F(LauncherTest, AStopLetsTheWaitGoAndLeavesTheProgramRunning) {
  const fs::path program = Script("slow.exe", "sleep 1; echo done > finished.txt");
  StopEvent stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Signal();
  });
  const auto start = Clock::now();
  EXPECT_EQ(CurrentLauncher().Run({program, {}, dir_}, stop), kRunStopped);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(700));
  stopper.join();
  EXPECT_TRUE(WaitForFile(dir_ / "finished.txt"));
  // Signalled before the call: no wait at all.
  EXPECT_EQ(CurrentLauncher().Run({Script("quick.exe", "sleep 1"), {}, dir_}, stop), kRunStopped);
}

TEST_F(LauncherTest, UpdatersLiveBesideTheProgramOrInItsLibraryFolder) {
  EXPECT_EQ(UpdaterFolderFor("/usr/bin"), fs::path("/usr/lib/orvik/Update"));
  fs::create_directory(dir_ / "Update");
  EXPECT_EQ(UpdaterFolderFor(dir_), dir_ / "Update");
  EXPECT_EQ(UpdaterFolderFor(""), fs::path());
}

}  // namespace
}  // namespace orvik::platform
