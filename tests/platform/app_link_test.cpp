#include "platform/app_link.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/debug_log.h"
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

// The companion program: records the device reports handed to it, and
// answers them at once or, while `answering` is off, not until told to.
class CompanionRecorder : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.orvik.DidaVidi")

 public:
  struct Call {
    int tag;
    QByteArray data;
  };
  std::vector<Call> calls;
  bool answering = true;

  void AnswerHeld() {
    for (auto& [bus, call] : held_) bus.send(call.createReply());
    held_.clear();
  }

 public Q_SLOTS:
  Q_SCRIPTABLE void CopyData(int tag, const QByteArray& data) {
    calls.push_back({tag, data});
    if (!answering) {
      setDelayedReply(true);
      held_.emplace_back(connection(), message());
    }
  }

 private:
  std::vector<std::pair<QDBusConnection, QDBusMessage>> held_;
};

// A companion on its own connection to the bus, holding the companion's name
// until it leaves the bus.
class Companion {
 public:
  Companion(const QString& address, const QString& connectionName)
      : name_(connectionName), bus_(QDBusConnection::connectToBus(address, connectionName)) {}
  ~Companion() { Leave(); }
  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;

  [[nodiscard]] bool Join() {
    return bus_.registerObject(QLatin1String(kReportPeerPath), &recorder,
                               QDBusConnection::ExportScriptableSlots) &&
           bus_.registerService(QLatin1String(kReportPeerService));
  }
  // Disconnects, as a program does when it ends.
  void Leave() {
    if (!bus_.isConnected()) return;
    bus_.unregisterObject(QLatin1String(kReportPeerPath));
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name_);
  }

  CompanionRecorder recorder;

 private:
  QString name_;
  QDBusConnection bus_;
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

// The sample report with n in its last integer, to tell reports apart.
QByteArray NumberedReport(uint32_t n) {
  QByteArray block = SampleReport();
  for (int b = 0; b < 4; ++b) {
    block[static_cast<qsizetype>(kDeviceReportSize) - 4 + b] =
        static_cast<char>((n >> (8 * b)) & 0xFF);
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
    NewLink();
  }
  void TearDown() override { DropLink(); }

  // A started link on a connection of its own, recording what it hands on.
  void NewLink() {
    DropLink();
    link_ = std::make_unique<AppLink>(
        QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("link")));
    link_->SetHandler([this](LinkMessage m, uint32_t w, int32_t l) {
      received_.push_back({m, w, l});
    });
    ASSERT_TRUE(link_->Start());
  }
  void DropLink() {
    link_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("link"));
  }

  // Calls Post on our service with dbus-send; true when the call was answered
  // with success within replyTimeoutMs.
  static bool Post(const QStringList& args, int replyTimeoutMs = 5000) {
    QStringList all = {QStringLiteral("--bus=") + bus_->Address(),
                       QStringLiteral("--print-reply"),
                       QStringLiteral("--reply-timeout=%1").arg(replyTimeoutMs),
                       QStringLiteral("--dest=org.orvik.Link"),
                       QStringLiteral("/org/orvik/Link"),
                       QStringLiteral("org.orvik.Link.Post")};
    all += args;
    const auto result = RunTool(QStringLiteral("dbus-send"), all, replyTimeoutMs + 5000);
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

  // Runs link_peer_helper against the suite's bus (see its usage); true when
  // it sent everything and the bus took it.
  static bool RunPeer(const QStringList& args, int timeoutMs = 120000) {
    return RunTool(QStringLiteral(LINK_PEER_HELPER), QStringList{bus_->Address()} + args, timeoutMs)
               .exitCode == 0;
  }

  // A Post call is answered with success and its message handed on as
  // expected, or refused with an error reply and handed to no one.
  void ExpectPosted(const QStringList& args, const std::optional<Received>& expected) {
    received_.clear();
    EXPECT_EQ(Post(args), expected.has_value()) << "a rejected call gets an error reply";
    if (expected) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !received_.empty(); }, 5000));
      EXPECT_EQ(received_, std::vector<Received>{*expected});
    } else {
      QTest::qWait(20);
      EXPECT_TRUE(received_.empty());
    }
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
    ExpectPosted(c.args, c.expected);
  }
}

TEST_F(AppLinkTest, GameEventsNameOneOfTheCurrentDevicesEffects) {
  struct Case {
    const char* what;
    uint64_t effects;
    QStringList args;
    std::optional<Received> expected;
  };
  const uint64_t three = uint64_t{1} << 3 | uint64_t{1} << 63;
  const Case cases[] = {
      {"kill, effect 3", three, Args(QStringLiteral("Game_Kill"), 1, 3),
       Received{LinkMessage::GameKill, 1, 3}},
      {"start, code 0", three, Args(QStringLiteral("Game_Start"), 0, 3),
       Received{LinkMessage::GameStart, 0, 3}},
      {"death in lower case, code 2", three, Args(QStringLiteral("game_death"), 2, 63),
       Received{LinkMessage::GameDeath, 2, 63}},
      {"end, effect 3", three, Args(QStringLiteral("Game_End"), 1, 3),
       Received{LinkMessage::GameEnd, 1, 3}},
      {"code 3", three, Args(QStringLiteral("Game_Kill"), 3, 3), std::nullopt},
      {"code 5", three, Args(QStringLiteral("Game_Kill"), 5, 3), std::nullopt},
      {"an effect the device does not have", three, Args(QStringLiteral("Game_Kill"), 1, 4),
       std::nullopt},
      {"effect 64", three, Args(QStringLiteral("Game_Kill"), 1, 64), std::nullopt},
      {"negative effect", three, Args(QStringLiteral("Game_Kill"), 1, -1), std::nullopt},
      {"no current device", 0, Args(QStringLiteral("Game_Kill"), 1, 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    link_->SetGameEffects(c.effects);
    ExpectPosted(c.args, c.expected);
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

TEST_F(AppLinkTest, TheLinkKeepsAnsweringAfterOversizedMessages) {
  // The bus carries messages up to 128 MiB. A connection stops reading while
  // more than 63 MiB of the messages it received are still held somewhere in
  // the process, and starts again only when the last of them is let go.
  const QString largest = QString::number((128 << 20) - 1024);
  const QString light = QString::fromLatin1(kLinkLightControlName);
  struct Case {
    const char* what;
    QStringList peerArgs;
  };
  const Case cases[] = {
      {"a call as large as the bus carries", {QStringLiteral("post"), largest}},
      {"a broadcast as large as the bus carries", {QStringLiteral("signal"), largest}},
      {"calls that only together pass the limit",
       {QStringLiteral("post"), QString::number(30 << 20), QStringLiteral("4")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewLink();
    ASSERT_TRUE(RunPeer(c.peerArgs));
    received_.clear();
    // Generous: the link may still be taking the giant apart (much slower
    // under the sanitizers on a busy machine); a silenced link never answers.
    EXPECT_TRUE(Post(Args(light, 1, 1), 20000)) << "the link no longer answers";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received_.empty(); }, 20000));
  }
}

// Collects the lines of the Ui debug log for the life of the object.
class UiLogCapture {
 public:
  UiLogCapture() {
    SetDebugSink([this](LogCategory, std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);  // the link logs from the bus's thread too
      lines_.emplace_back(line);
    });
    EnableDebugLog(LogCategory::Ui, true);
  }
  ~UiLogCapture() {
    EnableDebugLog(LogCategory::Ui, false);
    SetDebugSink({});
  }
  UiLogCapture(const UiLogCapture&) = delete;
  UiLogCapture& operator=(const UiLogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(AppLinkTest, TheLogQuotesOnlyTheStartOfAnotherProgramsString) {
  UiLogCapture log;
  const QString megabyte = QString::number(1 << 20);
  ASSERT_TRUE(RunPeer({QStringLiteral("post"), megabyte}));
  ASSERT_TRUE(RunPeer({QStringLiteral("signal"), megabyte}));
  auto dropped = [&] {
    std::vector<std::string> found;
    for (const std::string& line : log.Lines()) {
      if (line.find("dropped") != std::string::npos) found.push_back(line);
    }
    return found;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return dropped().size() == 2; }, 10000));
  for (const std::string& line : dropped()) {
    EXPECT_LT(line.size(), 200u) << line.substr(0, 200);
    EXPECT_NE(line.find("xxxxxxxx"), std::string::npos) << "the start is shown";
    EXPECT_NE(line.find(megabyte.toStdString()), std::string::npos) << "and the full length";
  }
}

TEST_F(AppLinkTest, QueryMakesTheLinkHandTheDeviceReportToTheCompanion) {
  Companion companion(bus_->Address(), QStringLiteral("companion"));
  ASSERT_TRUE(companion.Join());
  const auto& calls = companion.recorder.calls;

  const QByteArray report = SampleReport();
  link_->SetHandler([&](LinkMessage m, uint32_t, int32_t) {
    if (m == LinkMessage::Query) {
      EXPECT_TRUE(link_->SendDeviceReport(Bytes(report)));
    }
  });
  ASSERT_TRUE(Post(Args(QString::fromLatin1(kLinkQueryName), 0, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 5000));
  EXPECT_EQ(calls[0].tag, 5);
  EXPECT_EQ(calls[0].data, report);

  // A block of the wrong size never goes out.
  EXPECT_FALSE(link_->SendDeviceReport(Bytes(report.left(1023))));
  EXPECT_FALSE(link_->SendDeviceReport(Bytes(report + '\0')));
  QTest::qWait(100);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(AppLinkTest, ASilentCompanionHoldsOneReportAtATimeWhileTheLinkKeepsTurning) {
  const QString query = QString::fromLatin1(kLinkQueryName);
  auto companion = std::make_unique<Companion>(bus_->Address(), QStringLiteral("companion"));
  ASSERT_TRUE(companion->Join());
  companion->recorder.answering = false;

  uint32_t lastQuery = 0;
  link_->SetHandler([&](LinkMessage m, uint32_t w, int32_t l) {
    received_.push_back({m, w, l});
    if (m != LinkMessage::Query) return;
    lastQuery = w;
    (void)link_->SendDeviceReport(Bytes(NumberedReport(w)));
  });
  QElapsedTimer sinceFirstReport;
  sinceFirstReport.start();
  ASSERT_TRUE(Post(Args(query, 0, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return companion->recorder.calls.size() == 1; }, 5000));

  // A flood of queries from another program while the companion says nothing.
  // The event loop must keep turning: a 5 ms timer measures how long it stood.
  constexpr int kFlood = 20000;
  QElapsedTimer clock;
  qint64 lastTick = 0;
  qint64 longestStall = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestStall = std::max(longestStall, now - lastTick);
    lastTick = now;
  });
  clock.start();
  ticker.start();
  ASSERT_TRUE(RunPeer({QStringLiteral("flood"), QString::number(kFlood)}));
  // Our own Post comes after every flood message the bus took.
  received_.clear();
  ASSERT_TRUE(Post(Args(QString::fromLatin1(kLinkForwardName), 1, 1), 60000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !received_.empty() && received_.back() == Received{LinkMessage::Forward, 1, 1};
      },
      60000));
  ticker.stop();
  EXPECT_LT(longestStall, 500) << "over " << clock.elapsed() << " ms";
  ASSERT_GT(lastQuery, 0u);
  // One call at a time; only a call left unanswered for 5 s lets another go.
  const auto& calls = companion->recorder.calls;
  EXPECT_LE(calls.size(), static_cast<size_t>(1 + sinceFirstReport.elapsed() / 5000));

  // Once the companion answers, the newest report follows, and nothing more.
  companion->recorder.answering = true;
  companion->recorder.AnswerHeld();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return calls.back().data == NumberedReport(lastQuery); }, 3000));
  const size_t answered = calls.size();
  QTest::qWait(200);
  EXPECT_EQ(calls.size(), answered);
  ASSERT_TRUE(Post(Args(query, 7, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == answered + 1; }, 3000));
  EXPECT_EQ(calls.back().data, NumberedReport(7));

  // A silent companion that leaves the bus frees the link at once: the next
  // companion gets the next report well before the call to the old one
  // would have timed out (5 s).
  companion->recorder.answering = false;
  ASSERT_TRUE(Post(Args(query, 8, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls.back().data == NumberedReport(8); }, 3000));
  ASSERT_TRUE(Post(Args(query, 9, 0)));  // waits behind the unanswered 8
  companion.reset();
  Companion next(bus_->Address(), QStringLiteral("next-companion"));
  ASSERT_TRUE(next.Join());
  ASSERT_TRUE(Post(Args(query, 10, 0)));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return std::any_of(next.recorder.calls.begin(), next.recorder.calls.end(),
                           [](const auto& call) { return call.data == NumberedReport(10); });
      },
      3000));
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
