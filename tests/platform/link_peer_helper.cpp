// Another program of the session, as the link tests need it:
//
//   link_peer_helper ADDRESS flood COUNT
//       calls Post(Query, i, 0) on our service COUNT times (i = 1..COUNT),
//       without waiting for answers
//   link_peer_helper ADDRESS post BYTES COUNT
//       calls Post with a name of BYTES characters, COUNT times
//   link_peer_helper ADDRESS signal BYTES COUNT
//       emits the Message signal with a name of BYTES characters, COUNT times
//
// Every mode ends once the bus has taken all it sent (a call to the bus itself
// is answered only after everything sent before it) and exits 0; 2 on bad
// arguments, 3 when the bus cannot be reached or the final call fails.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "platform/app_link.h"

namespace {

constexpr int kUsage = 2;
constexpr int kNoBus = 3;

QDBusMessage PostCall(const QString& name, uint wParam) {
  using namespace orvik::platform;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kLinkService), QLatin1String(kLinkPath),
                                     QLatin1String(kLinkInterface), QStringLiteral("Post"));
  call.setAutoStartService(false);
  call << name << wParam << static_cast<qlonglong>(0);
  return call;
}

QDBusMessage MessageSignal(const QString& name) {
  using namespace orvik::platform;
  QDBusMessage signal = QDBusMessage::createSignal(
      QStringLiteral("/some/program"), QLatin1String(kLinkInterface), QStringLiteral("Message"));
  signal << name << 1u << static_cast<qlonglong>(1);
  return signal;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) return kUsage;
  const QString address = QString::fromLocal8Bit(argv[1]);
  const QString mode = QString::fromLocal8Bit(argv[2]);
  const long long amount = std::atoll(argv[3]);
  const long long count = argc > 4 ? std::atoll(argv[4]) : 1;
  if (amount <= 0 || count <= 0) return kUsage;

  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("peer"));
  if (!bus.isConnected()) return kNoBus;

  bool sent = true;
  if (mode == QLatin1String("flood")) {
    const QString query = QString::fromLatin1(orvik::platform::kLinkQueryName);
    for (long long i = 1; i <= amount && sent; ++i)
      sent = bus.send(PostCall(query, static_cast<uint>(i)));
  } else if (mode == QLatin1String("post") || mode == QLatin1String("signal")) {
    const QString name(static_cast<qsizetype>(amount), QLatin1Char('x'));
    for (long long i = 0; i < count && sent; ++i) {
      sent = bus.send(mode == QLatin1String("post") ? PostCall(name, 1) : MessageSignal(name));
    }
  } else {
    return kUsage;
  }
  if (!sent) return kNoBus;

  const QDBusMessage flush =
      bus.call(QDBusMessage::createMethodCall(
                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
               QDBus::Block, 120000);
  if (flush.type() != QDBusMessage::ReplyMessage) {
    std::fprintf(stderr, "link_peer_helper: %s\n", qPrintable(flush.errorMessage()));
    return kNoBus;
  }
  return 0;
}
