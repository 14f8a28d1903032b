#include "platform/sleep_watcher.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QVariant>
#include <vector>

#include "private_bus.h"

namespace orvik::platform {
namespace {

using testing::PrivateBus;

// A private bus stands in for the system bus; the test plays the login
// manager on one connection and an impostor on another.
class SleepWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Start()) << "dbus-daemon did not start";
    login_ = QDBusConnection::connectToBus(bus_.Address(), QStringLiteral("login"));
    impostor_ = QDBusConnection::connectToBus(bus_.Address(), QStringLiteral("impostor"));
    watched_ = QDBusConnection::connectToBus(bus_.Address(), QStringLiteral("watched"));
    ASSERT_TRUE(login_.isConnected() && impostor_.isConnected() && watched_.isConnected());
  }
  void TearDown() override {
    for (const char* name : {"login", "impostor", "watched"}) {
      QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }
  }

  static bool Emit(QDBusConnection& from, const QString& path, const QVariant& arg) {
    QDBusMessage signal = QDBusMessage::createSignal(path, QLatin1String(kLoginManagerInterface),
                                                     QStringLiteral("PrepareForSleep"));
    signal << arg;
    return from.send(signal);
  }

  PrivateBus bus_;
  QDBusConnection login_{QString()};
  QDBusConnection impostor_{QString()};
  QDBusConnection watched_{QString()};
};

TEST_F(SleepWatcherTest, FollowsTheLoginManagerOnlyThroughSuspendAndResume) {
  ASSERT_TRUE(login_.registerService(QLatin1String(kLoginService)));
  SleepWatcher watcher(watched_);
  std::vector<bool> calls;
  watcher.SetHandler([&](bool suspending) { calls.push_back(suspending); });
  ASSERT_TRUE(watcher.Start());

  const QString path = QLatin1String(kLoginPath);
  // Ignored: not from the login manager, wrong object, wrong argument type.
  ASSERT_TRUE(Emit(impostor_, path, true));
  ASSERT_TRUE(Emit(login_, QStringLiteral("/elsewhere"), true));
  ASSERT_TRUE(Emit(login_, path, QStringLiteral("true")));
  // Taken.
  ASSERT_TRUE(Emit(login_, path, true));
  ASSERT_TRUE(Emit(login_, path, false));

  ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() >= 2; }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));

  watcher.Stop();
  ASSERT_TRUE(Emit(login_, path, true));
  QTest::qWait(100);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SleepWatcherTest, NoLoginManagerOnTheBusLeavesTheWatcherInactive) {
  SleepWatcher watcher(watched_);
  watcher.SetHandler([](bool) { ADD_FAILURE() << "no login manager, no calls"; });
  EXPECT_FALSE(watcher.Start());
  EXPECT_FALSE(watcher.IsActive());
  ASSERT_TRUE(Emit(impostor_, QLatin1String(kLoginPath), true));
  QTest::qWait(100);
}

TEST(SleepWatcherNoBusTest, UnreachableBusLeavesTheWatcherInactive) {
  {
    SleepWatcher watcher(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/orvik-system-bus"), QStringLiteral("nowhere")));
    EXPECT_FALSE(watcher.Start());
    EXPECT_FALSE(watcher.IsActive());
    watcher.Stop();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
}  // namespace orvik::platform
