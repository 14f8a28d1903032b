// Starts other programs: the keyboards' firmware updaters. A program is
// started either detached (the caller goes on and never learns how it
// ended) or watched (the calling thread waits for it to end, and a stop
// event lets the wait go without ending the program).
//
// Tests put a launcher of their own in place (SetLauncherForTesting) that
// records what it was asked to start.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/stop_event.h"

namespace orvik::platform {

struct LaunchRequest {
  std::filesystem::path program;       // the file to run
  std::vector<std::string> arguments;  // after the program's own name
  std::filesystem::path folder;        // its working folder
  friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

enum class LaunchResult {
  Started,
  NotFound,     // no such file, or the folder is missing
  CannotStart,  // the file is there but could not be run (permissions, format)
};
const char* ToString(LaunchResult result);

// Run's answer when the program did not start or the wait was let go.
inline constexpr int kRunNotStarted = -1;
inline constexpr int kRunStopped = -2;

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the program detached; it is not this program's child and keeps
  // running when this program ends. *error (when given) holds the errno of
  // a failure.
  virtual LaunchResult Open(const LaunchRequest& request, int* error) = 0;
  // Starts the program and waits until it ends: its exit status (0..255;
  // 128 + the signal when a signal ended it), kRunNotStarted when it could
  // not be started, kRunStopped when stop was signalled first (the program
  // goes on running).
  virtual int Run(const LaunchRequest& request, const StopEvent& stop) = 0;
};

// The system's launcher, or the one a test set.
Launcher& CurrentLauncher();
// null restores the system's launcher. Not while a launch is under way.
void SetLauncherForTesting(Launcher* launcher);

// The folder of the firmware updater programs: programFolder/"Update" when
// it is a folder (a build tree, or a program installed with them), else
// <program folder>/../lib/orvik/Update (the installed program in <prefix>/bin).
std::filesystem::path UpdaterFolderFor(const std::filesystem::path& programFolder);
std::filesystem::path UpdaterFolder();

}  // namespace orvik::platform
