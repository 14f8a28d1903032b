// Helpers of the driver tests: a scratch data folder and a host that keeps
// what a driver told it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "devices/device_host.h"

namespace orvik::devices::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvik-driver-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Keeps every message, event and timer a driver asks for, from any thread.
class RecordingHost : public DeviceHost {
 public:
  struct Message {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  };
  struct Event {
    DeviceEvent event;
    int value;
  };
  struct Timer {
    uint32_t id;
    uint32_t elapseMs;
  };

  void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({message, wParam, lParam});
    changed_.notify_all();
  }
  void PostEvent(DeviceEvent event, int value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({event, value});
    changed_.notify_all();
  }
  void StartTimer(uint32_t id, uint32_t elapseMs) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.push_back({id, elapseMs});
    changed_.notify_all();
  }

  std::vector<Message> Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<Timer> Timers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_;
  }
  bool HasEvent(DeviceEvent event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Has(event);
  }
  // Waits until the driver told the event; false on timeout.
  bool WaitForEvent(DeviceEvent event, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return Has(event); });
  }
  // Waits until the driver asked for the timer; false on timeout.
  bool WaitForTimer(uint32_t id, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const Timer& t : timers_) {
        if (t.id == id) return true;
      }
      return false;
    });
  }

 private:
  bool Has(DeviceEvent event) const {
    for (const Event& e : events_) {
      if (e.event == event) return true;
    }
    return false;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
  std::vector<Event> events_;
  std::vector<Timer> timers_;
};

}  // namespace orvik::devices::testing
