// The main window's worker slots: each slot has a stop event and at most one
// thread. At exit every stop event is signalled and every thread is joined;
// StopAll waits for a thread no longer than its grace period (logged) and
// goes on with the exit. Such a thread is never let go: it may still use
// what its owner keeps (the owner's objects, the owner itself), so the
// pool's destructor waits until it has ended. An owner declares the pool
// after what its threads use, and destroys none of it before StopAll told
// that every thread ended.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/stop_event.h"

namespace orvik::ui {

class ThreadPool {
 public:
  static constexpr size_t kSlots = 20;

  ThreadPool() = default;
  ~ThreadPool();  // StopAll, then joins what is still running
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs body(stop) on a new thread in the slot. False when the slot is out
  // of range or busy.
  bool Start(size_t slot, std::function<void(const platform::StopEvent&)> body);
  const platform::StopEvent* StopEventOf(size_t slot) const;
  bool Running(size_t slot) const;

  // Signals every stop event, then waits up to grace for each thread in slot
  // order and joins those that ended. Returns false when a thread is still
  // running (it stays in its slot; the destructor joins it).
  bool StopAll(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

 private:
  // Shared with the thread: StopAll waits on it with a time limit.
  struct State {
    platform::StopEvent stop;
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
  };
  struct Slot {
    std::shared_ptr<State> state = std::make_shared<State>();
    std::thread thread;
  };
  std::array<Slot, kSlots> slots_;
};

}  // namespace orvik::ui
