// The signals that ask the program to end reach its handler on the event
// loop's thread, instead of ending the process where it stands.
#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <string>
#include <vector>

namespace orvik::platform {
namespace {

// The handling a signal has now.
void (*Disposition(int number))(int) {
  struct sigaction now {};
  EXPECT_EQ(::sigaction(number, nullptr, &now), 0);
  return now.sa_handler;
}

// Spins the event loop until the handler has seen count signals (or 5 s).
void WaitFor(const std::vector<int>& seen, size_t count) {
  QDeadlineTimer deadline(5000);
  while (seen.size() < count && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

TEST(TerminationSignalsTest, EachSignalReachesTheHandlerOnTheLoopsThread) {
  std::vector<int> seen;
  const QThread* loopThread = QThread::currentThread();
  bool onLoopThread = true;
  {
    TerminationSignals watcher;
    ASSERT_TRUE(watcher.Start([&](int number) {
      onLoopThread = onLoopThread && QThread::currentThread() == loopThread;
      seen.push_back(number);
    }));
    EXPECT_EQ(watcher.Caught(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    // Without the watcher each of these would end this test program.
    const std::vector<int> sent{SIGTERM, SIGINT, SIGHUP, SIGTERM};
    for (size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(::raise(sent[i]), 0);
      // Not in the signal handler: only once the loop runs.
      EXPECT_EQ(seen.size(), i);
      WaitFor(seen, i + 1);
    }
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
    EXPECT_TRUE(onLoopThread);
  }
  // Given back as they were.
  for (int number : {SIGTERM, SIGINT, SIGHUP}) EXPECT_EQ(Disposition(number), SIG_DFL) << number;
}

TEST(TerminationSignalsTest, ASignalIgnoredAtTheStartStaysIgnored) {
  // As under nohup.
  ASSERT_NE(::signal(SIGHUP, SIG_IGN), SIG_ERR);
  std::vector<int> seen;
  {
    TerminationSignals watcher;
    ASSERT_TRUE(watcher.Start([&](int number) { seen.push_back(number); }));
    EXPECT_EQ(watcher.Caught(), (std::vector<int>{SIGTERM, SIGINT}));
    EXPECT_EQ(Disposition(SIGHUP), SIG_IGN);
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    WaitFor(seen, 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(seen, std::vector<int>{SIGTERM});
    // One watcher per process.
    TerminationSignals second;
    std::string why;
    EXPECT_FALSE(second.Start([](int) {}, &why));
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(Disposition(SIGHUP), SIG_IGN);
  ASSERT_NE(::signal(SIGHUP, SIG_DFL), SIG_ERR);
}

}  // namespace
}  // namespace orvik::platform
