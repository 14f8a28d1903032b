// A launcher for tests: records what the program asks it to start and
// answers as the test says, so no updater ever runs.
#pragma once

#include <mutex>
#include <vector>

#include "platform/launcher.h"

namespace orvik::test {

class RecordingLauncher : public platform::Launcher {
 public:
  platform::LaunchResult Open(const platform::LaunchRequest& request, int* error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(request);
    if (error && openResult != platform::LaunchResult::Started) *error = 2;
    return openResult;
  }
  int Run(const platform::LaunchRequest& request, const platform::StopEvent&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    run_.push_back(request);
    return runResult;
  }
  std::vector<platform::LaunchRequest> Opened() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
  }
  std::vector<platform::LaunchRequest> Run() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return run_;
  }

  platform::LaunchResult openResult = platform::LaunchResult::Started;
  int runResult = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::LaunchRequest> opened_;
  std::vector<platform::LaunchRequest> run_;
};

// Puts a launcher in place for the life of a scope.
class LauncherGuard {
 public:
  explicit LauncherGuard(platform::Launcher* launcher) {
    platform::SetLauncherForTesting(launcher);
  }
  ~LauncherGuard() { platform::SetLauncherForTesting(nullptr); }
  LauncherGuard(const LauncherGuard&) = delete;
  LauncherGuard& operator=(const LauncherGuard&) = delete;
};

}  // namespace orvik::test
