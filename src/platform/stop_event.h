// A manual-reset stop event: workers wait on it instead of sleeping, so a stop
// wakes them at once and they can be joined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvik::platform {

class StopEvent {
 public:
  void Signal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }
  bool IsSignalled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
  }
  // True when signalled within the time.
  bool WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return signalled_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace orvik::platform
