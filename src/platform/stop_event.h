// A manual-reset stop event: workers wait on it instead of sleeping, so a stop
// wakes them at once and they can be joined. A worker that sleeps somewhere
// else (a poll on a descriptor, another condition variable) subscribes for
// the time it sleeps, and Signal wakes it the same way.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace orvik::platform {

class StopEvent {
 public:
  // Calls wake on the signalling thread when the event is signalled while
  // the subscription lives. wake runs under the event's lock: it must be
  // short, must not use this event, and must take no lock that its owner
  // holds while it uses this event. Once the destructor has returned, wake
  // is not running and is not called again.
  class Subscription {
   public:
    Subscription(const StopEvent& event, std::function<void()> wake)
        : event_(event), wake_(std::move(wake)) {
      std::lock_guard<std::mutex> lock(event_.mutex_);
      signalledAtStart_ = event_.signalled_;
      event_.wakers_.push_back(&wake_);
    }
    ~Subscription() {
      std::lock_guard<std::mutex> lock(event_.mutex_);
      auto& wakers = event_.wakers_;
      wakers.erase(std::remove(wakers.begin(), wakers.end(), &wake_), wakers.end());
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    // Whether the event was signalled already when the subscription began
    // (wake is then not called for that signal).
    bool SignalledAtStart() const { return signalledAtStart_; }

   private:
    const StopEvent& event_;
    std::function<void()> wake_;
    bool signalledAtStart_ = false;
  };

  void Signal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!signalled_) {
        signalled_ = true;
        for (const std::function<void()>* wake : wakers_) (*wake)();
      }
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
  mutable std::vector<const std::function<void()>*> wakers_;
  bool signalled_ = false;
};

}  // namespace orvik::platform
