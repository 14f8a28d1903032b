#include "platform/sleep_watcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QObject>
#include <QString>
#include <utility>

#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

constexpr LogCategory kLog = LogCategory::Ui;
constexpr char kPrepareForSleep[] = "PrepareForSleep";

void Log(const QString& line) {
  if (DebugLogEnabled(kLog)) DebugLine(kLog, line.toStdString());
}

}  // namespace

class SleepSignalReceiver : public QObject {
  Q_OBJECT

 public:
  explicit SleepSignalReceiver(SleepWatcher::Handler* handler) : handler_(handler) {}

 public Q_SLOTS:
  void OnPrepareForSleep(bool suspending) {
    Log(suspending ? QStringLiteral("power: suspending") : QStringLiteral("power: resumed"));
    if (*handler_) (*handler_)(suspending);
  }

 private:
  SleepWatcher::Handler* handler_;
};

class SleepWatcher::Receiver {
 public:
  explicit Receiver(const QDBusConnection& connection) : bus(connection), object(&handler) {}

  bool Connect() {
    return bus.connect(QLatin1String(kLoginService), QLatin1String(kLoginPath),
                       QLatin1String(kLoginManagerInterface), QLatin1String(kPrepareForSleep),
                       &object, SLOT(OnPrepareForSleep(bool)));
  }
  void Disconnect() {
    bus.disconnect(QLatin1String(kLoginService), QLatin1String(kLoginPath),
                   QLatin1String(kLoginManagerInterface), QLatin1String(kPrepareForSleep), &object,
                   SLOT(OnPrepareForSleep(bool)));
  }

  QDBusConnection bus;
  Handler handler;
  SleepSignalReceiver object;
  bool active = false;
};

SleepWatcher::SleepWatcher() : SleepWatcher(QDBusConnection::systemBus()) {}

SleepWatcher::SleepWatcher(const QDBusConnection& bus)
    : receiver_(std::make_unique<Receiver>(bus)) {}

SleepWatcher::~SleepWatcher() {
  Stop();
}

void SleepWatcher::SetHandler(Handler handler) {
  receiver_->handler = std::move(handler);
}

bool SleepWatcher::Start() {
  if (receiver_->active) return true;
  QDBusConnection& bus = receiver_->bus;
  if (!bus.isConnected() || bus.interface() == nullptr) {
    Log(QStringLiteral("power: no system bus; suspend and resume go unnoticed"));
    return false;
  }
  const QDBusReply<bool> present =
      bus.interface()->isServiceRegistered(QLatin1String(kLoginService));
  if (!present.isValid() || !present.value()) {
    Log(QStringLiteral("power: no login manager; suspend and resume go unnoticed"));
    return false;
  }
  if (!receiver_->Connect()) {
    Log(QStringLiteral("power: cannot listen to the login manager"));
    return false;
  }
  receiver_->active = true;
  return true;
}

void SleepWatcher::Stop() {
  if (!receiver_->active) return;
  receiver_->Disconnect();
  receiver_->active = false;
}

bool SleepWatcher::IsActive() const {
  return receiver_->active;
}

}  // namespace orvik::platform

#include "sleep_watcher.moc"
