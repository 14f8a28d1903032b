#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ui/app/notify_router.h"
#include "ui/app/thread_pool.h"

namespace orvik::ui {
namespace {

using namespace std::chrono_literals;

TEST(NotifyRouter, IndexAfterPrefix) {
  struct Case {
    const char* name;
    const char* prefix;
    int index;
  };
  const Case cases[] = {
      {"key_0", "key_", 0},          {"key_125", "key_", 125},
      {"key_", "key_", -1},          {"key_1a", "key_", -1},
      {"key_-1", "key_", -1},        {"keys_1", "key_", -1},
      {"key_99999999999", "key_", -1},  // does not fit an int
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NotifyRouter::IndexAfter(c.name, c.prefix), c.index) << c.name;
  }
}

TEST(NotifyRouter, ExactNamesBeforeTheLongestPrefix) {
  NotifyRouter router;
  QString took;
  int index = -1;
  router.On("click", "color_option_btn", [&](TNotifyUI&) { took = "exact"; });
  router.OnPrefix("click", "color_", [&](TNotifyUI&, int i) { took = "short", index = i; });
  router.OnPrefix("click", "color_option_", [&](TNotifyUI&, int i) { took = "long", index = i; });

  CControlUI sender;
  TNotifyUI msg;
  msg.sType = "click";
  msg.pSender = &sender;

  sender.SetName("color_option_btn");
  EXPECT_TRUE(router.Route(msg));
  EXPECT_EQ(took, "exact");

  sender.SetName("color_option_7");
  EXPECT_TRUE(router.Route(msg));
  EXPECT_EQ(took, "long");
  EXPECT_EQ(index, 7);

  sender.SetName("color_3");
  EXPECT_TRUE(router.Route(msg));
  EXPECT_EQ(took, "short");

  msg.sType = "selectchanged";  // no handler for this type
  EXPECT_FALSE(router.Route(msg));
  msg.pSender = nullptr;
  EXPECT_FALSE(router.Route(msg));
}

TEST(ThreadPool, StopAllSignalsAndJoins) {
  ThreadPool pool;
  std::atomic<int> stopped{0};
  for (size_t slot : {0u, 8u}) {
    ASSERT_TRUE(pool.Start(slot, [&](const platform::StopEvent& stop) {
      while (!stop.WaitFor(50ms)) {
      }
      ++stopped;
    }));
  }
  EXPECT_FALSE(pool.Start(0, [](const platform::StopEvent&) {}));  // busy
  EXPECT_FALSE(pool.Start(ThreadPool::kSlots, [](const platform::StopEvent&) {}));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool.StopAll());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(stopped.load(), 2);
  EXPECT_FALSE(pool.Running(0));
}

TEST(ThreadPool, AThreadThatIgnoresItsStopIsNotWaitedForPastItsGrace) {
  std::atomic<bool> release{false};
  std::atomic<bool> ended{false};
  {
    ThreadPool pool;
    ASSERT_TRUE(pool.Start(3, [&](const platform::StopEvent& stop) {
      while (!release.load()) std::this_thread::sleep_for(1ms);
      (void)stop.IsSignalled();
      ended = true;
    }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.StopAll(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
    EXPECT_TRUE(pool.Running(3));
    release = true;
  }
  // The pool's end waited for it.
  EXPECT_TRUE(ended.load());
}

// The main window's shape: a thread of the pool uses an object the owner
// keeps beside the pool (declared before it, so destroyed after it). A
// thread still running when its grace is over must not outlive the
// object: built with AddressSanitizer, the thread's use of the object after
// a pool that let it go would be reported as a use after free; without it,
// the object's destructor sees the thread still running.
TEST(ThreadPool, AThreadPastItsGraceNeverOutlivesWhatItsOwnerKeeps) {
  struct Used {
    std::atomic<bool> inUse{false};
    std::atomic<int> passes{0};
    ~Used() { EXPECT_FALSE(inUse.load()) << "destroyed while a thread of the pool used it"; }
  };
  struct Owner {
    std::unique_ptr<Used> used = std::make_unique<Used>();
    ThreadPool pool;
  };
  std::atomic<bool> release{false};
  auto owner = std::make_unique<Owner>();
  ASSERT_TRUE(owner->pool.Start(1, [u = owner->used.get(), &release](const platform::StopEvent&) {
    u->inUse = true;
    // A call that does not see the stop (a slow system call) ...
    while (!release.load()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    // ... then the object is used once more before the thread ends.
    ++u->passes;
    u->inUse = false;
  }));
  while (!owner->used->inUse.load()) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(owner->pool.StopAll(50ms));
  std::thread releaser([&release] {
    std::this_thread::sleep_for(50ms);
    release = true;
  });
  owner.reset();  // the window goes after its exit
  releaser.join();
}

}  // namespace
}  // namespace orvik::ui
