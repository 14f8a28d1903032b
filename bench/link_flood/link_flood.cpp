// The application link under a flood of device queries while the companion
// program holds its name and never answers, and under one refused message
// with a 16 MB name. A measurement, not a test: it prints figures and fails
// only when it cannot run.
//
// One process runs the link, as the main window does (a Query makes it hand
// the device report to the companion), on a private dbus-daemon of its own.
// Two child processes (this program again) are the other programs: the
// silent companion, and the sender of the queries. Measured in the link's
// process:
//   stall   the longest gap between two ticks of a 5 ms timer on the link's
//           thread, while the flood is handled (the UI thread's longest freeze)
//   rss     VmRSS before the flood, once every query was handled, and again
//           after settle_ms more (when any unanswered call has timed out);
//           hwm is VmHWM, the peak
//   reports CopyData calls the companion received (each one a reply we wait
//           for)
//   refuse  the round trip of one Post with a 16 MB name, as its sender sees
//           it (with the debug log off), and the longest stall meanwhile
//
// Usage: link_flood [QUERIES [SETTLE_MS]]     (100000, 7000)
// Prints one line of name=value pairs.
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/app_link.h"

using namespace orvik::platform;

namespace {

// Waits with the event loop turning; false when `done` stayed false.
template <typename Done>
bool SpinUntil(Done done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

double StatusMb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) {
      return line.mid(static_cast<qsizetype>(std::char_traits<char>::length(field)))
                 .trimmed()
                 .split(' ')
                 .value(0)
                 .toDouble() /
             1024.0;
    }
  }
  return -1;
}

QDBusMessage PostCall(const QString& name, uint wParam) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kLinkService), QLatin1String(kLinkPath),
                                     QLatin1String(kLinkInterface), QStringLiteral("Post"));
  call.setAutoStartService(false);
  call << name << wParam << static_cast<qlonglong>(0);
  return call;
}

// The companion that takes every call and answers none.
class SilentCompanion : public QDBusVirtualObject {
 public:
  long long calls = 0;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    if (message.member() == QLatin1String("CopyData")) ++calls;
    return true;  // taken, never answered
  }
};

// Child: holds the companion's name until stdin closes, then prints its count.
int RunCompanion(const QString& address) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("companion"));
  SilentCompanion companion;
  if (!bus.registerVirtualObject(QLatin1String(kReportPeerPath), &companion) ||
      !bus.registerService(QLatin1String(kReportPeerService))) {
    return 3;
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::printf("calls %lld\n", companion.calls);
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  std::puts("ready");
  std::fflush(stdout);
  return QCoreApplication::exec();
}

QDBusMessage Flush(QDBusConnection& bus) {
  return bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("GetId")),
                  QDBus::Block, 600000);
}

// Child: COUNT queries, then Forward (1, 1) to mark the end.
int RunFlood(const QString& address, long long count) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("flood"));
  const QString query = QString::fromLatin1(kLinkQueryName);
  for (long long i = 1; i <= count; ++i) {
    if (!bus.send(PostCall(query, static_cast<uint>(i)))) return 3;
    // Let the connection's thread write now and then, as a real sender would.
    if (i % 1000 == 0 && Flush(bus).type() != QDBusMessage::ReplyMessage) return 3;
  }
  if (!bus.send(PostCall(QString::fromLatin1(kLinkForwardName), 1))) return 3;
  return Flush(bus).type() == QDBusMessage::ReplyMessage ? 0 : 3;
}

// Child: one Post with a name of BYTES characters; prints the round trip.
int RunRefuse(const QString& address, long long bytes) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("refuse"));
  const QDBusMessage call = PostCall(QString(static_cast<qsizetype>(bytes), QLatin1Char('x')), 1);
  QElapsedTimer clock;
  clock.start();
  const QDBusMessage reply = bus.call(call, QDBus::Block, 600000);
  std::printf(
      "%lld %s\n", static_cast<long long>(clock.elapsed()),
      reply.type() == QDBusMessage::ErrorMessage ? qPrintable(reply.errorName()) : "answered");
  return 0;
}

struct Ticker {
  QElapsedTimer clock;
  QTimer timer;
  qint64 last = 0;
  qint64 longest = 0;
  Ticker() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
  }
  void Start() {
    longest = 0;
    clock.start();
    last = 0;
    timer.start();
  }
  void Stop() { timer.stop(); }
};

int Fail(const char* what) {
  std::fprintf(stderr, "link_flood: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 3 && args[1] == QLatin1String("--companion")) return RunCompanion(args[2]);
  if (args.size() >= 4 && args[1] == QLatin1String("--flood")) {
    return RunFlood(args[2], args[3].toLongLong());
  }
  if (args.size() >= 4 && args[1] == QLatin1String("--refuse")) {
    return RunRefuse(args[2], args[3].toLongLong());
  }
  const long long queries = args.size() > 1 ? args[1].toLongLong() : 100000;
  const int settleMs = args.size() > 2 ? args[2].toInt() : 7000;
  if (queries <= 0 || settleMs < 0) return Fail("usage: link_flood [QUERIES [SETTLE_MS]]");

  QProcess daemon;
  // Its complaints (a link at the bus's limit of 50000 calls awaiting replies
  // logs one line per call) must not fill an unread pipe and stop the bus.
  daemon.setStandardErrorFile(QProcess::nullDevice());
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
  if (!daemon.waitForStarted(10000)) return Fail("dbus-daemon did not start");
  while (!daemon.canReadLine()) {
    if (!daemon.waitForReadyRead(10000)) return Fail("dbus-daemon gave no address");
  }
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

  QProcess companion;
  companion.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  companion.start(app.applicationFilePath(), {QStringLiteral("--companion"), address});
  if (!companion.waitForStarted(10000) ||
      !SpinUntil([&] { return companion.canReadLine(); }, 10000) ||
      companion.readLine().trimmed() != "ready") {
    return Fail("the companion did not start");
  }

  AppLink link(QDBusConnection::connectToBus(address, QStringLiteral("link")));
  const QByteArray report(static_cast<qsizetype>(kDeviceReportSize), '\x01');
  const std::span<const uint8_t> block(reinterpret_cast<const uint8_t*>(report.constData()),
                                       static_cast<size_t>(report.size()));
  long long handled = 0;
  bool ended = false;
  link.SetHandler([&](LinkMessage m, uint32_t, int32_t) {
    if (m == LinkMessage::Query) {
      ++handled;
      (void)link.SendDeviceReport(block);
    } else if (m == LinkMessage::Forward) {
      ended = true;
    }
  });
  if (!link.Start()) return Fail("the link did not start");
  SpinUntil([] { return false; }, 300);  // the link learns that the companion is there
  const double rssBefore = StatusMb("VmRSS:");

  Ticker ticker;
  ticker.Start();
  QProcess flood;
  flood.setProcessChannelMode(QProcess::ForwardedChannels);
  flood.start(app.applicationFilePath(),
              {QStringLiteral("--flood"), address, QString::number(queries)});
  if (!flood.waitForStarted(10000)) return Fail("the flood did not start");
  QElapsedTimer floodClock;
  floodClock.start();
  if (!SpinUntil([&] { return ended; }, 600000)) return Fail("the flood did not end");
  const qint64 floodMs = floodClock.elapsed();
  ticker.Stop();
  const qint64 floodStall = ticker.longest;
  const double rssFlood = StatusMb("VmRSS:");
  SpinUntil([&] { return flood.state() == QProcess::NotRunning; }, 60000);
  SpinUntil([] { return false; }, settleMs);
  const double rssSettled = StatusMb("VmRSS:");
  const double hwm = StatusMb("VmHWM:");

  companion.closeWriteChannel();
  long long reports = -1;
  if (SpinUntil([&] { return companion.canReadLine(); }, 10000)) {
    const QByteArray line = companion.readLine().trimmed();
    if (line.startsWith("calls ")) reports = line.mid(6).toLongLong();
  }
  companion.waitForFinished(5000);

  // One refused message with a 16 MB name.
  ticker.Start();
  QProcess refuse;
  refuse.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  refuse.start(app.applicationFilePath(),
               {QStringLiteral("--refuse"), address, QString::number(16 << 20)});
  if (!refuse.waitForStarted(10000) ||
      !SpinUntil([&] { return refuse.state() == QProcess::NotRunning; }, 120000)) {
    return Fail("the refused message did not come back");
  }
  ticker.Stop();
  const QList<QByteArray> refused = refuse.readAllStandardOutput().trimmed().split(' ');

  std::printf(
      "queries=%lld handled=%lld flood_ms=%lld stall_ms=%lld rss_before_mb=%.1f "
      "rss_after_flood_mb=%.1f rss_settled_mb=%.1f hwm_mb=%.1f reports=%lld "
      "refuse_16mb_ms=%s refuse_reply=%s refuse_stall_ms=%lld\n",
      queries, handled, static_cast<long long>(floodMs), static_cast<long long>(floodStall),
      rssBefore, rssFlood, rssSettled, hwm, reports, refused.value(0).constData(),
      refused.value(1).constData(), static_cast<long long>(ticker.longest));
  std::fflush(stdout);

  link.Stop();
  daemon.terminate();
  daemon.waitForFinished(5000);
  return 0;
}
