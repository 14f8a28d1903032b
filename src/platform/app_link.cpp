#include "platform/app_link.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <array>
#include <limits>
#include <utility>

#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

constexpr LogCategory kLog = LogCategory::Ui;
constexpr char kMessageMember[] = "Message";
constexpr char kCopyDataMember[] = "CopyData";
// The companion answers at once; a hung one must not pile up calls forever.
constexpr int kCopyDataTimeoutMs = 5000;

void Log(const QString& line) {
  if (DebugLogEnabled(kLog)) DebugLine(kLog, line.toStdString());
}

constexpr std::array<std::pair<LinkMessage, const char*>, 4> kNames = {{
    {LinkMessage::Forward, kLinkForwardName},
    {LinkMessage::Announce, kLinkAnnounceName},
    {LinkMessage::LightControl, kLinkLightControlName},
    {LinkMessage::Query, kLinkQueryName},
}};

}  // namespace

const char* LinkMessageName(LinkMessage message) {
  for (const auto& [m, name] : kNames) {
    if (m == message) return name;
  }
  return "";
}

std::optional<LinkMessage> LinkMessageFromName(std::string_view name) {
  const QString given = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  for (const auto& [m, known] : kNames) {
    if (given.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return m;
  }
  return std::nullopt;
}

bool IsAcceptedIncoming(LinkMessage message, uint32_t wParam, int64_t lParam) {
  if (lParam < std::numeric_limits<int32_t>::min() ||
      lParam > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  switch (message) {
    case LinkMessage::Forward:
    case LinkMessage::Query:
      return true;
    case LinkMessage::Announce:
      return false;
    case LinkMessage::LightControl:
      return wParam == 1 && (lParam == 0 || lParam == 1);
  }
  return false;
}

// The object other programs see at kLinkPath. Checks what arrives and posts
// accepted messages to the handler.
class LinkBusObject : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.orvik.Link")

 public:
  LinkBusObject(const QDBusConnection& bus, AppLink::Handler* handler)
      : bus_(bus), handler_(handler) {}

 public Q_SLOTS:
  Q_SCRIPTABLE void Post(const QString& name, uint wParam, qlonglong lParam) {
    if (!Accept(name, wParam, lParam, QStringLiteral("call"))) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("message not accepted"));
    }
  }

  // Another program's broadcast. Our own come back to us too; skip them.
  void OnMessageSignal(const QDBusMessage& message) {
    if (message.service() == bus_.baseService()) return;
    const QList<QVariant> args = message.arguments();
    if (message.signature() != QLatin1String("sux") || args.size() != 3) {
      Log(QStringLiteral("link: signal with signature '%1' dropped").arg(message.signature()));
      return;
    }
    Accept(args[0].toString(), args[1].toUInt(), args[2].toLongLong(), QStringLiteral("signal"));
  }

 Q_SIGNALS:
  // Declared for introspection; AppLink::Broadcast sends it.
  Q_SCRIPTABLE void Message(const QString& name, uint wParam, qlonglong lParam);

 private:
  bool Accept(const QString& name, uint wParam, qlonglong lParam, const QString& via) {
    const QByteArray utf8 = name.toUtf8();
    const auto message = LinkMessageFromName(std::string_view(utf8.constData(), utf8.size()));
    if (!message || !IsAcceptedIncoming(*message, wParam, lParam)) {
      Log(QStringLiteral("link: %1 %2 (%3, %4) dropped").arg(via, name).arg(wParam).arg(lParam));
      return false;
    }
    Log(QStringLiteral("link: %1 %2 (%3, %4)").arg(via, name).arg(wParam).arg(lParam));
    // Queued: the caller gets its answer first, and the handler may stop or
    // destroy the link without pulling the object from under this call.
    const auto lp = static_cast<int32_t>(lParam);
    QMetaObject::invokeMethod(
        this,
        [this, m = *message, wParam, lp] {
          if (*handler_) (*handler_)(m, wParam, lp);
        },
        Qt::QueuedConnection);
    return true;
  }

  QDBusConnection bus_;
  AppLink::Handler* handler_;
};

class AppLink::Adaptor {
 public:
  explicit Adaptor(const QDBusConnection& connection)
      : bus(connection), object(connection, &handler) {}

  QDBusConnection bus;
  Handler handler;
  LinkBusObject object;
  bool active = false;
};

AppLink::AppLink() : AppLink(QDBusConnection::sessionBus()) {}

AppLink::AppLink(const QDBusConnection& bus) : adaptor_(std::make_unique<Adaptor>(bus)) {}

AppLink::~AppLink() {
  Stop();
}

void AppLink::SetHandler(Handler handler) {
  adaptor_->handler = std::move(handler);
}

bool AppLink::Start() {
  if (adaptor_->active) return true;
  QDBusConnection& bus = adaptor_->bus;
  if (!bus.isConnected() || bus.interface() == nullptr) {
    Log(QStringLiteral("link: no session bus (%1); the link stays silent")
            .arg(bus.lastError().message()));
    return false;
  }
  if (!bus.registerObject(
          QLatin1String(kLinkPath), &adaptor_->object,
          QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
    Log(QStringLiteral("link: cannot register %1").arg(QLatin1String(kLinkPath)));
    return false;
  }
  if (!bus.registerService(QLatin1String(kLinkService))) {
    Log(QStringLiteral("link: the name %1 belongs to another program; the link stays silent")
            .arg(QLatin1String(kLinkService)));
    bus.unregisterObject(QLatin1String(kLinkPath));
    return false;
  }
  if (!bus.connect(QString(), QString(), QLatin1String(kLinkInterface),
                   QLatin1String(kMessageMember), &adaptor_->object,
                   SLOT(OnMessageSignal(QDBusMessage)))) {
    // Calls to Post still work; only others' broadcasts go unheard.
    Log(QStringLiteral("link: cannot listen for broadcasts"));
  }
  adaptor_->active = true;
  return true;
}

void AppLink::Stop() {
  if (!adaptor_->active) return;
  QDBusConnection& bus = adaptor_->bus;
  bus.disconnect(QString(), QString(), QLatin1String(kLinkInterface), QLatin1String(kMessageMember),
                 &adaptor_->object, SLOT(OnMessageSignal(QDBusMessage)));
  bus.unregisterService(QLatin1String(kLinkService));
  bus.unregisterObject(QLatin1String(kLinkPath));
  adaptor_->active = false;
}

bool AppLink::IsActive() const {
  return adaptor_->active;
}

bool AppLink::Broadcast(LinkMessage message, uint32_t wParam, int32_t lParam) {
  if (!adaptor_->active) return false;
  QDBusMessage signal = QDBusMessage::createSignal(
      QLatin1String(kLinkPath), QLatin1String(kLinkInterface), QLatin1String(kMessageMember));
  signal << QString::fromLatin1(LinkMessageName(message)) << static_cast<uint>(wParam)
         << static_cast<qlonglong>(lParam);
  const bool sent = adaptor_->bus.send(signal);
  if (!sent) Log(QStringLiteral("link: broadcast refused by the bus"));
  return sent;
}

bool AppLink::SendDeviceReport(std::span<const uint8_t> block) {
  if (!adaptor_->active) return false;
  if (block.size() != kDeviceReportSize) {
    Log(QStringLiteral("link: device report of %1 bytes not sent").arg(block.size()));
    return false;
  }
  QDBusConnection& bus = adaptor_->bus;
  const QDBusReply<bool> present =
      bus.interface()->isServiceRegistered(QLatin1String(kReportPeerService));
  if (!present.isValid() || !present.value()) return false;

  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(kReportPeerService), QLatin1String(kReportPeerPath),
      QLatin1String(kReportPeerInterface), QLatin1String(kCopyDataMember));
  call.setAutoStartService(false);
  call << kDeviceReportTag
       << QByteArray(reinterpret_cast<const char*>(block.data()),
                     static_cast<qsizetype>(block.size()));
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(call, kCopyDataTimeoutMs), &adaptor_->object);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [](QDBusPendingCallWatcher* done) {
                     if (done->isError()) {
                       Log(QStringLiteral("link: the companion refused the device report: %1")
                               .arg(done->error().message()));
                     }
                     done->deleteLater();
                   });
  return true;
}

}  // namespace orvik::platform

#include "app_link.moc"
