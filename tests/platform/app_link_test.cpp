#include "platform/app_link.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "private_bus.h"

namespace orvik::platform {
namespace {

using testing::PrivateBus;
using testing::RunTool;

struct Received {
  LinkMessage message;
  uint32_t wParam;
  int32_t lParam;
  bool operator==(const Received&) const = default;
};

void PrintTo(const Received& r, std::ostream* os) {
  *os << LinkMessageName(r.message) << " (" << r.wParam << ", " << r.lParam << ")";
}

// The companion program: records the device reports handed to it.
class CompanionRecorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.orvik.DidaVidi")

 public:
  struct Call {
    int tag;
    QByteArray data;
  };
  std::vector<Call> calls;

 public Q_SLOTS:
  Q_SCRIPTABLE void CopyData(int tag, const QByteArray& data) { calls.push_back({tag, data}); }
};

// The report the main window builds: 2, 3, 0, 2, one row {vendor, product,
// kind}, the rest zero, each a 32-bit little-endian integer.
QByteArray SampleReport() {
  QByteArray block(static_cast<qsizetype>(kDeviceReportSize), '\0');
  const uint32_t values[] = {2, 3, 0, 2, 1, 0x3554, 0xF57C, 1};
  for (size_t i = 0; i < std::size(values); ++i) {
    for (int b = 0; b < 4; ++b) {
      block[static_cast<qsizetype>(i * 4 + b)] = static_cast<char>((values[i] >> (8 * b)) & 0xFF);
    }
  }
  return block;
}

std::span<const uint8_t> Bytes(const QByteArray& block) {
  return {reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size())};
}

// One private session bus for the suite; every test gets a fresh link on it.
class AppLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new PrivateBus;
    ASSERT_TRUE(bus_->Start()) << "dbus-daemon did not start";
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(bus_, nullptr);
    link_ = std::make_unique<AppLink>(
        QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("link")));
    link_->SetHandler([this](LinkMessage m, uint32_t w, int32_t l) {
      received_.push_back({m, w, l});
    });
    ASSERT_TRUE(link_->Start());
  }
  void TearDown() override {
    link_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("link"));
  }

  // Calls Post on our service with dbus-send; true when the call succeeded.
  static bool Post(const QStringList& args) {
    QStringList all = {QStringLiteral("--bus=") + bus_->Address(), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.orvik.Link"), QStringLiteral("/org/orvik/Link"),
                       QStringLiteral("org.orvik.Link.Post")};
    all += args;
    const auto result = RunTool(QStringLiteral("dbus-send"), all);
    QCoreApplication::processEvents();  // let the posted message reach the handler
    return result.exitCode == 0;
  }

  // Emits the Message signal from another program.
  static bool EmitFromOtherProgram(const QStringList& args) {
    QStringList all = {QStringLiteral("--bus=") + bus_->Address(), QStringLiteral("--type=signal"),
                       QStringLiteral("/some/program"), QStringLiteral("org.orvik.Link.Message")};
    all += args;
    return RunTool(QStringLiteral("dbus-send"), all).exitCode == 0;
  }

  static QStringList Args(const QString& name, uint32_t w, int64_t l) {
    return {QStringLiteral("string:") + name, QStringLiteral("uint32:%1").arg(w),
            QStringLiteral("int64:%1").arg(l)};
  }

  static inline PrivateBus* bus_ = nullptr;
  std::unique_ptr<AppLink> link_;
  std::vector<Received> received_;
};

TEST_F(AppLinkTest, StartupAndToggleAnnouncementsReachAnotherProgram) {
  QProcess monitor;
  monitor.start(QStringLiteral("dbus-monitor"),
                {QStringLiteral("--address"), bus_->Address(),
                 QStringLiteral("type='signal',interface='org.orvik.Link'")});
  QByteArray seen;
  auto wait = [&](const QByteArray& text, int times) {
    return QTest::qWaitFor(
        [&] {
          seen += monitor.readAllStandardOutput();
          return seen.count(text) >= times;
        },
        10000);
  };
  ASSERT_TRUE(wait("member=NameLost", 1)) << "dbus-monitor not ready: " << seen.toStdString();

  EXPECT_TRUE(link_->Broadcast(LinkMessage::Announce, 1, 1));  // start-up
  EXPECT_TRUE(link_->Broadcast(LinkMessage::Announce, 1, 0));  // the user toggled it off
  ASSERT_TRUE(wait("member=Message", 2)) << seen.toStdString();
  monitor.kill();
  monitor.waitForFinished(5000);

  const QByteArray head =
      "path=/org/orvik/Link; interface=org.orvik.Link; member=Message\n"
      "   string \"{4695579F-999A-41d4-9FAF-EFFCE93EBF16}\"\n"
      "   uint32 1\n";
  const auto on = seen.indexOf(head + "   int64 1\n");
  const auto off = seen.indexOf(head + "   int64 0\n");
  EXPECT_NE(on, -1) << seen.toStdString();
  EXPECT_GT(off, on) << seen.toStdString();
}

TEST_F(AppLinkTest, PostedMessagesAreCheckedBeforeTheyReachTheHandler) {
  const QString light = QString::fromLatin1(kLinkLightControlName);
  struct Case {
    const char* what;
    QStringList args;
    std::optional<Received> expected;
  };
  const Case cases[] = {
      {"light control off", Args(light, 1, 0), Received{LinkMessage::LightControl, 1, 0}},
      {"light control on, name in lower case", Args(light.toLower(), 1, 1),
       Received{LinkMessage::LightControl, 1, 1}},
      {"light control with wParam 0", Args(light, 0, 1), std::nullopt},
      {"light control with wParam 2", Args(light, 2, 0), std::nullopt},
      {"light control state 2", Args(light, 1, 2), std::nullopt},
      {"light control state -1", Args(light, 1, -1), std::nullopt},
      {"forward keeps its values", Args(QString::fromLatin1(kLinkForwardName), 0xFFFFFFFF, -5),
       Received{LinkMessage::Forward, 0xFFFFFFFF, -5}},
      {"forward with lParam beyond 32 bits",
       Args(QString::fromLatin1(kLinkForwardName), 1, 1LL << 31), std::nullopt},
      {"query", Args(QString::fromLatin1(kLinkQueryName), 0, 0),
       Received{LinkMessage::Query, 0, 0}},
      {"announce is ours to send", Args(QString::fromLatin1(kLinkAnnounceName), 1, 1),
       std::nullopt},
      {"unknown name", Args(QStringLiteral("{4695579F-999A-41d4-9FAF-EFFCE93EBF19}"), 1, 1),
       std::nullopt},
      {"empty name", Args(QString(), 1, 1), std::nullopt},
      {"32-bit lParam",
       {QStringLiteral("string:") + light, QStringLiteral("uint32:1"), QStringLiteral("int32:1")},
       std::nullopt},
      {"missing lParam",
       {QStringLiteral("string:") + light, QStringLiteral("uint32:1")},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received_.clear();
    EXPECT_EQ(Post(c.args), c.expected.has_value()) << "a rejected call gets an error reply";
    if (c.expected) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !received_.empty(); }, 5000));
      EXPECT_EQ(received_, std::vector<Received>{*c.expected});
    } else {
      QTest::qWait(20);
      EXPECT_TRUE(received_.empty());
    }
  }
}

TEST_F(AppLinkTest, BroadcastsOfOtherProgramsAreCheckedAndOurOwnIgnored) {
  const QString light = QString::fromLatin1(kLinkLightControlName);
  EXPECT_TRUE(link_->Broadcast(LinkMessage::LightControl, 1, 0));
  ASSERT_TRUE(EmitFromOtherProgram(Args(light, 1, 5)));
  ASSERT_TRUE(EmitFromOtherProgram({QStringLiteral("string:") + light}));
  ASSERT_TRUE(EmitFromOtherProgram(Args(light, 1, 1)));

  ASSERT_TRUE(QTest::qWaitFor([&] { return !received_.empty(); }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(received_, (std::vector<Received>{{LinkMessage::LightControl, 1, 1}}));
}

TEST_F(AppLinkTest, QueryMakesTheLinkHandTheDeviceReportToTheCompanion) {
  CompanionRecorder companion;
  QDBusConnection peer =
      QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("companion"));
  ASSERT_TRUE(peer.registerObject(QLatin1String(kReportPeerPath), &companion,
                                  QDBusConnection::ExportScriptableSlots));
  ASSERT_TRUE(peer.registerService(QLatin1String(kReportPeerService)));

  const QByteArray report = SampleReport();
  link_->SetHandler([&](LinkMessage m, uint32_t, int32_t) {
    if (m == LinkMessage::Query) {
      EXPECT_TRUE(link_->SendDeviceReport(Bytes(report)));
    }
  });
  ASSERT_TRUE(Post(Args(QString::fromLatin1(kLinkQueryName), 0, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !companion.calls.empty(); }, 5000));
  EXPECT_EQ(companion.calls[0].tag, 5);
  EXPECT_EQ(companion.calls[0].data, report);

  // A block of the wrong size never goes out.
  EXPECT_FALSE(link_->SendDeviceReport(Bytes(report.left(1023))));
  EXPECT_FALSE(link_->SendDeviceReport(Bytes(report + '\0')));
  QTest::qWait(100);
  EXPECT_EQ(companion.calls.size(), 1u);

  peer.unregisterService(QLatin1String(kReportPeerService));
  peer.unregisterObject(QLatin1String(kReportPeerPath));
  QDBusConnection::disconnectFromBus(QStringLiteral("companion"));
}

TEST_F(AppLinkTest, NoCompanionOnTheBusMeansNoReport) {
  EXPECT_FALSE(link_->SendDeviceReport(Bytes(SampleReport())));
}

TEST_F(AppLinkTest, ALinkWhoseNameIsTakenStaysSilentUntilTheNameIsFree) {
  AppLink other(QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("other")));
  EXPECT_FALSE(other.Start());
  EXPECT_FALSE(other.IsActive());
  EXPECT_FALSE(other.Broadcast(LinkMessage::Announce, 1, 1));

  link_->Stop();
  EXPECT_FALSE(Post(Args(QString::fromLatin1(kLinkQueryName), 0, 0)));
  EXPECT_TRUE(other.Start());
  other.Stop();
  QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

TEST(AppLinkNoBusTest, UnreachableBusLeavesTheLinkSilent) {
  AppLink link(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvik-bus"),
                                             QStringLiteral("nowhere")));
  EXPECT_FALSE(link.Start());
  EXPECT_FALSE(link.IsActive());
  EXPECT_FALSE(link.Broadcast(LinkMessage::Announce, 1, 1));
  EXPECT_FALSE(link.SendDeviceReport(Bytes(SampleReport())));
  link.Stop();
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

TEST(AppLinkNoBusTest, NoSessionBusAddressLeavesTheLinkSilent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in a fresh copy of this program, so the session bus is looked up
  // with this environment.
  EXPECT_EXIT(
      {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");  // no X server to launch a bus for us either
        qputenv("XDG_RUNTIME_DIR", "/nonexistent");
        AppLink link;
        const bool started = link.Start();
        const bool sent = link.Broadcast(LinkMessage::Announce, 1, 1);
        std::_Exit(started || sent ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvik::platform

#include "app_link_test.moc"
