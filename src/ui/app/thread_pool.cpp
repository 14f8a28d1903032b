#include "ui/app/thread_pool.h"

#include <string>

#include "platform/debug_log.h"

namespace orvik::ui {

ThreadPool::~ThreadPool() {
  if (StopAll()) return;
  // What a late thread uses goes with the owner once the pool is gone: the
  // owner waits. Every thread waits on its stop event; one that is late is
  // held up by a slow call, not stuck.
  for (size_t i = 0; i < kSlots; ++i) {
    if (!slots_[i].thread.joinable()) continue;
    slots_[i].thread.join();
    platform::DebugLine(platform::LogCategory::Ui, "slot " + std::to_string(i) + " ended late");
  }
}

bool ThreadPool::Start(size_t slot, std::function<void(const platform::StopEvent&)> body) {
  if (slot >= kSlots || slots_[slot].thread.joinable()) return false;
  Slot& s = slots_[slot];
  s.state = std::make_shared<State>();
  s.thread = std::thread([body = std::move(body), state = s.state] {
    body(state->stop);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finished = true;
    state->cv.notify_all();
  });
  return true;
}

const platform::StopEvent* ThreadPool::StopEventOf(size_t slot) const {
  return slot < kSlots ? &slots_[slot].state->stop : nullptr;
}

bool ThreadPool::Running(size_t slot) const {
  return slot < kSlots && slots_[slot].thread.joinable();
}

bool ThreadPool::StopAll(std::chrono::milliseconds grace) {
  for (auto& s : slots_) s.state->stop.Signal();
  bool allEnded = true;
  for (size_t i = 0; i < kSlots; ++i) {
    Slot& s = slots_[i];
    if (!s.thread.joinable()) continue;
    bool finished;
    {
      std::unique_lock<std::mutex> lock(s.state->mutex);
      finished = s.state->cv.wait_for(lock, grace, [&] { return s.state->finished; });
    }
    if (finished) {
      s.thread.join();
      platform::DebugLine(platform::LogCategory::Ui, "所有对象处于激发状态");
    } else {
      allEnded = false;
      platform::DebugLine(platform::LogCategory::Ui,
                          "所有对象处于非激发状态，超时 (slot " + std::to_string(i) + ")");
    }
  }
  return allEnded;
}

}  // namespace orvik::ui
