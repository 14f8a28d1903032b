#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(ThreadPool, AThreadThatIgnoresItsStopIsAbandonedNotWaitedFor) {
  std::atomic<bool> release{false};
  std::atomic<bool> ended{false};
  {
    ThreadPool pool;
    ASSERT_TRUE(pool.Start(3, [&](const platform::StopEvent& stop) {
      while (!release.load()) std::this_thread::sleep_for(1ms);
      (void)stop.IsSignalled();  // the state is still alive after the pool is gone
      ended = true;
    }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.StopAll(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  }
  release = true;
  while (!ended.load()) std::this_thread::sleep_for(1ms);
}

}  // namespace
}  // namespace orvik::ui
