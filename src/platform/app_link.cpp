#include "platform/app_link.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QThread>
#include <QVariant>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

constexpr LogCategory kLog = LogCategory::Ui;
constexpr char kMessageMember[] = "Message";
constexpr char kCopyDataMember[] = "CopyData";
constexpr char kBusService[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kBusInterface[] = "org.freedesktop.DBus";

// The companion answers at once; one that has not answered by then is taken
// as hung, and the report waiting behind its call may go out.
constexpr int kCopyDataTimeoutMs = 5000;
// For the bus's answer to whether the companion is there.
constexpr int kBusQueryTimeoutMs = 5000;
// Accepted messages on their way to the handler. A peer that sends faster
// than the handler takes them loses the excess instead of filling our memory
// (a posted window message queue is bounded the same way).
constexpr int kMaxUndelivered = 10000;
// Of a string another program sent us, at most this much reaches the log.
constexpr qsizetype kLoggedChars = 64;

// Builds the line only when the log is on: the text may quote a peer's
// string of many megabytes.
template <typename BuildLine>
void Log(BuildLine&& build) {
  if (DebugLogEnabled(kLog)) DebugLine(kLog, build().toStdString());
}

// A peer's string as the log shows it: its start, control characters
// replaced, and its length when it was cut.
QString Clipped(QStringView text) {
  QString shown = text.left(kLoggedChars).toString();
  for (QChar& c : shown) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
  }
  if (text.size() > kLoggedChars) shown += QStringLiteral("... (%1 characters)").arg(text.size());
  return shown;
}

constexpr std::array<std::pair<LinkMessage, const char*>, 8> kNames = {{
    {LinkMessage::Forward, kLinkForwardName},
    {LinkMessage::Announce, kLinkAnnounceName},
    {LinkMessage::LightControl, kLinkLightControlName},
    {LinkMessage::Query, kLinkQueryName},
    {LinkMessage::GameStart, kLinkGameStartName},
    {LinkMessage::GameEnd, kLinkGameEndName},
    {LinkMessage::GameKill, kLinkGameKillName},
    {LinkMessage::GameDeath, kLinkGameDeathName},
}};

// Compares lengths first, so a name of any size costs next to nothing.
std::optional<LinkMessage> FromName(QStringView name) {
  for (const auto& [m, known] : kNames) {
    const QLatin1String k(known);
    if (name.size() == k.size() && name.compare(k, Qt::CaseInsensitive) == 0) return m;
  }
  return std::nullopt;
}

}  // namespace

const char* LinkMessageName(LinkMessage message) {
  for (const auto& [m, name] : kNames) {
    if (m == message) return name;
  }
  return "";
}

std::optional<LinkMessage> LinkMessageFromName(std::string_view name) {
  // No spelling of a known name takes more than four bytes a character.
  if (name.size() > 4 * sizeof kLinkQueryName) return std::nullopt;
  return FromName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

bool IsGameEvent(LinkMessage message) {
  return message == LinkMessage::GameStart || message == LinkMessage::GameEnd ||
         message == LinkMessage::GameKill || message == LinkMessage::GameDeath;
}

bool IsAcceptedIncoming(LinkMessage message, uint32_t wParam, int64_t lParam,
                        uint64_t gameEffects) {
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
    case LinkMessage::GameStart:
    case LinkMessage::GameEnd:
    case LinkMessage::GameKill:
    case LinkMessage::GameDeath:
      return wParam <= 2 && lParam >= 0 && lParam < kMaxGameEffects &&
             (gameEffects >> lParam & 1) != 0;
  }
  return false;
}

class LinkBusObject;

// What the link's own thread keeps. Only that thread touches it; it is
// shared so that an event already on its way after the link is destroyed
// finds it (closed) instead of freed memory.
struct LinkState {
  QDBusConnection bus;
  AppLink::Handler handler;
  bool closed = false;
  bool active = false;
  unsigned session = 0;  // counts starts; events of an earlier start are ignored
  int delivering = 0;    // events from the bus running now (nested: the handler may spin)
  LinkBusObject* busObject = nullptr;
  bool companionPresent = false;
  bool reportOutstanding = false;
  std::optional<QByteArray> reportWaiting;

  explicit LinkState(const QDBusConnection& connection) : bus(connection) {}
};

// The way from the connection's thread to the link's thread. `receiver` lives
// on the link's thread and is cleared (under the mutex) before it goes.
struct LinkInbox {
  std::mutex mutex;
  QObject* receiver = nullptr;
  std::atomic<int> undelivered{0};
  std::atomic<uint64_t> gameEffects{0};  // read by the bus object's thread
};

namespace {

// Runs update(state) on the link's thread, if the link and this start of it
// are still there. A counted event is one of inbox->undelivered.
template <typename Update>
void PostToLink(const std::shared_ptr<LinkInbox>& inbox, const std::weak_ptr<LinkState>& state,
                unsigned session, bool counted, Update&& update) {
  std::lock_guard<std::mutex> lock(inbox->mutex);
  if (inbox->receiver == nullptr) return;
  QMetaObject::invokeMethod(
      inbox->receiver,
      [inbox, state, session, counted, update = std::forward<Update>(update)] {
        if (counted) inbox->undelivered.fetch_sub(1);
        const std::shared_ptr<LinkState> s = state.lock();
        if (!s || s->closed || !s->active || s->session != session) return;
        ++s->delivering;
        update(*s);
        --s->delivering;
      },
      Qt::QueuedConnection);
}

bool SendReport(LinkState& state, const QByteArray& block);

}  // namespace

// The link's side on the bus. It lives on the thread of the bus connection,
// not on the link's thread: a connection stops reading while it holds more
// than about 63 MiB of received messages, and it can start again only when
// the message that brings it under that limit is let go on the connection's
// own thread. So every message another program sends us (calls, broadcasts,
// answers) is read and let go here; only the few values the link needs
// travel on to the link's thread.
class LinkBusObject : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.orvik.Link")

 public:
  LinkBusObject(QString ownName, std::shared_ptr<LinkInbox> inbox, std::weak_ptr<LinkState> state,
                unsigned session)
      : ownName_(std::move(ownName)),
        inbox_(std::move(inbox)),
        state_(std::move(state)),
        session_(session) {}

 public Q_SLOTS:
  Q_SCRIPTABLE void Post(const QString& name, uint wParam, qlonglong lParam) {
    switch (Accept(name, wParam, lParam, "call")) {
      case Verdict::Accepted:
        break;
      case Verdict::Refused:
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("message not accepted"));
        break;
      case Verdict::Backlogged:
        sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("too many messages waiting"));
        break;
    }
  }

  // Another program's broadcast. Our own come back to us too; skip them.
  void OnMessageSignal(const QDBusMessage& message) {
    if (message.service() == ownName_) return;
    const QList<QVariant> args = message.arguments();
    if (message.signature() != QLatin1String("sux") || args.size() != 3) {
      Log([&] {
        return QStringLiteral("link: signal with signature '%1' dropped")
            .arg(Clipped(message.signature()));
      });
      return;
    }
    (void)Accept(args[0].toString(), args[1].toUInt(), args[2].toLongLong(), "signal");
  }

  void OnCompanionOwner(const QString&, const QString&, const QString& newOwner) {
    SetCompanionPresent(!newOwner.isEmpty());
  }
  void OnCompanionQueried(const QDBusMessage& reply) {
    const QList<QVariant> args = reply.arguments();
    SetCompanionPresent(args.size() == 1 && args[0].toBool());
  }
  void OnCompanionQueryFailed(const QDBusError& error) {
    Log([&] {
      return QStringLiteral("link: cannot learn whether the companion is there: %1")
          .arg(Clipped(error.message()));
    });
  }

  void OnReportAnswered(const QDBusMessage&) { ReportFinished(); }
  void OnReportFailed(const QDBusError& error) {
    Log([&] {
      return QStringLiteral("link: the companion refused the device report: %1")
          .arg(Clipped(error.message()));
    });
    ReportFinished();
  }

 Q_SIGNALS:
  // Declared for introspection; AppLink::Broadcast sends it.
  Q_SCRIPTABLE void Message(const QString& name, uint wParam, qlonglong lParam);

 private:
  enum class Verdict { Accepted, Refused, Backlogged };

  Verdict Accept(const QString& name, uint wParam, qlonglong lParam, const char* via) {
    const auto message = FromName(name);
    if (!message || !IsAcceptedIncoming(*message, wParam, lParam, inbox_->gameEffects.load())) {
      Log([&] {
        return QStringLiteral("link: %1 %2 (%3, %4) dropped")
            .arg(QLatin1String(via), Clipped(name))
            .arg(wParam)
            .arg(lParam);
      });
      return Verdict::Refused;
    }
    if (inbox_->undelivered.fetch_add(1) >= kMaxUndelivered) {
      inbox_->undelivered.fetch_sub(1);
      Log([&] {
        return QStringLiteral("link: %1 %2 dropped, %3 messages wait for the program")
            .arg(QLatin1String(via), Clipped(name))
            .arg(kMaxUndelivered);
      });
      return Verdict::Backlogged;
    }
    Log([&] {
      return QStringLiteral("link: %1 %2 (%3, %4)")
          .arg(QLatin1String(via), QLatin1String(LinkMessageName(*message)))
          .arg(wParam)
          .arg(lParam);
    });
    // Queued: the caller gets its answer first, and the handler may stop or
    // destroy the link, like the receiver of a posted window message.
    const auto lp = static_cast<int32_t>(lParam);
    PostToLink(inbox_, state_, session_, true, [m = *message, wParam, lp](LinkState& state) {
      if (state.handler) state.handler(m, wParam, lp);
    });
    return Verdict::Accepted;
  }

  void SetCompanionPresent(bool present) {
    PostToLink(inbox_, state_, session_, false, [present](LinkState& state) {
      state.companionPresent = present;
      if (!present) state.reportWaiting.reset();
    });
  }

  void ReportFinished() {
    PostToLink(inbox_, state_, session_, false, [](LinkState& state) {
      state.reportOutstanding = false;
      if (!state.reportWaiting) return;
      const QByteArray next = std::move(*state.reportWaiting);
      state.reportWaiting.reset();
      if (state.companionPresent) (void)SendReport(state, next);
    });
  }

  const QString ownName_;
  const std::shared_ptr<LinkInbox> inbox_;
  const std::weak_ptr<LinkState> state_;
  const unsigned session_;
};

namespace {

bool SendReport(LinkState& state, const QByteArray& block) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(kReportPeerService), QLatin1String(kReportPeerPath),
      QLatin1String(kReportPeerInterface), QLatin1String(kCopyDataMember));
  call.setAutoStartService(false);
  call << kDeviceReportTag << block;
  // The answer goes to the bus object, on the connection's thread.
  if (!state.bus.callWithCallback(call, state.busObject, SLOT(OnReportAnswered(QDBusMessage)),
                                  SLOT(OnReportFailed(QDBusError)), kCopyDataTimeoutMs)) {
    Log([&] {
      return QStringLiteral("link: the device report cannot go out: %1")
          .arg(state.bus.lastError().message());
    });
    return false;
  }
  state.reportOutstanding = true;
  return true;
}

// Deletes a bus object that is no longer registered. It first comes back to
// this thread, once everything already on its way to it has been handled on
// the connection's thread; it must not be deleted over there, as the
// connection's clean-up for a destroyed object waits for that very thread.
// (This thread waits for the connection's thread here, as the connection's
// own register and connect calls do.)
void Retire(LinkBusObject* object) {
  QThread* home = QThread::currentThread();
  if (object->thread() != home &&
      !QMetaObject::invokeMethod(
          object, [object, home] { object->moveToThread(home); }, Qt::BlockingQueuedConnection)) {
    Log([] { return QStringLiteral("link: the bus object cannot come back; it is left"); });
    return;
  }
  delete object;
}

}  // namespace

class AppLink::Adaptor {
 public:
  explicit Adaptor(const QDBusConnection& bus)
      : state(std::make_shared<LinkState>(bus)),
        inbox(std::make_shared<LinkInbox>()),
        receiver(new QObject) {
    inbox->receiver = receiver;
  }
  ~Adaptor() {
    state->closed = true;
    {
      std::lock_guard<std::mutex> lock(inbox->mutex);
      inbox->receiver = nullptr;
    }
    // Events still queued for the receiver go with it. When the handler
    // destroys the link from one of them, the receiver must outlive it.
    if (state->delivering > 0) {
      receiver->deleteLater();
    } else {
      delete receiver;
    }
  }
  Adaptor(const Adaptor&) = delete;
  Adaptor& operator=(const Adaptor&) = delete;

  std::shared_ptr<LinkState> state;
  std::shared_ptr<LinkInbox> inbox;
  QObject* receiver;  // on the link's thread; events from the bus arrive here
};

AppLink::AppLink() : AppLink(QDBusConnection::sessionBus()) {}

AppLink::AppLink(const QDBusConnection& bus) : adaptor_(std::make_unique<Adaptor>(bus)) {}

AppLink::~AppLink() {
  Stop();
}

void AppLink::SetHandler(Handler handler) {
  adaptor_->state->handler = std::move(handler);
}

void AppLink::SetGameEffects(uint64_t effects) { adaptor_->inbox->gameEffects.store(effects); }

bool AppLink::Start() {
  LinkState& state = *adaptor_->state;
  if (state.active) return true;
  QDBusConnection& bus = state.bus;
  if (!bus.isConnected() || bus.interface() == nullptr) {
    Log([&] {
      return QStringLiteral("link: no session bus (%1); the link stays silent")
          .arg(bus.lastError().message());
    });
    return false;
  }
  const unsigned session = ++state.session;
  auto* object = new LinkBusObject(bus.baseService(), adaptor_->inbox, adaptor_->state, session);
  // Made here, moved with its parent: it tells us when the companion comes
  // and goes, without asking the bus on every report.
  auto* companion = new QDBusServiceWatcher(QLatin1String(kReportPeerService), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, object);
  QObject::connect(companion, &QDBusServiceWatcher::serviceOwnerChanged, object,
                   &LinkBusObject::OnCompanionOwner);
  if (!bus.registerObject(
          QLatin1String(kLinkPath), object,
          QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
    Log([] { return QStringLiteral("link: cannot register %1").arg(QLatin1String(kLinkPath)); });
    delete object;
    return false;
  }
  // The connection's own objects live on its thread; so does ours from now on.
  QThread* busThread = bus.interface()->thread();
  if (busThread != object->thread()) object->moveToThread(busThread);

  if (!bus.registerService(QLatin1String(kLinkService))) {
    Log([] {
      return QStringLiteral("link: the name %1 belongs to another program; the link stays silent")
          .arg(QLatin1String(kLinkService));
    });
    bus.unregisterObject(QLatin1String(kLinkPath));
    Retire(object);
    return false;
  }
  if (!bus.connect(QString(), QString(), QLatin1String(kLinkInterface),
                   QLatin1String(kMessageMember), object, SLOT(OnMessageSignal(QDBusMessage)))) {
    // Calls to Post still work; only others' broadcasts go unheard.
    Log([] { return QStringLiteral("link: cannot listen for broadcasts"); });
  }
  state.busObject = object;
  state.active = true;
  state.companionPresent = false;
  state.reportOutstanding = false;
  state.reportWaiting.reset();

  // Whether the companion is there already; the watcher reports changes
  // from here on (the bus answers after the watch is in place).
  QDBusMessage ask =
      QDBusMessage::createMethodCall(QLatin1String(kBusService), QLatin1String(kBusPath),
                                     QLatin1String(kBusInterface), QStringLiteral("NameHasOwner"));
  ask << QString::fromLatin1(kReportPeerService);
  if (!bus.callWithCallback(ask, object, SLOT(OnCompanionQueried(QDBusMessage)),
                            SLOT(OnCompanionQueryFailed(QDBusError)), kBusQueryTimeoutMs)) {
    Log([] { return QStringLiteral("link: cannot ask for the companion"); });
  }
  return true;
}

void AppLink::Stop() {
  LinkState& state = *adaptor_->state;
  if (!state.active) return;
  QDBusConnection& bus = state.bus;
  bus.disconnect(QString(), QString(), QLatin1String(kLinkInterface), QLatin1String(kMessageMember),
                 state.busObject, SLOT(OnMessageSignal(QDBusMessage)));
  bus.unregisterService(QLatin1String(kLinkService));
  bus.unregisterObject(QLatin1String(kLinkPath));
  Retire(state.busObject);
  state.busObject = nullptr;
  state.active = false;
  state.companionPresent = false;
  state.reportOutstanding = false;
  state.reportWaiting.reset();
}

bool AppLink::IsActive() const {
  return adaptor_->state->active;
}

bool AppLink::Broadcast(LinkMessage message, uint32_t wParam, int32_t lParam) {
  LinkState& state = *adaptor_->state;
  if (!state.active) return false;
  QDBusMessage signal = QDBusMessage::createSignal(
      QLatin1String(kLinkPath), QLatin1String(kLinkInterface), QLatin1String(kMessageMember));
  signal << QString::fromLatin1(LinkMessageName(message)) << static_cast<uint>(wParam)
         << static_cast<qlonglong>(lParam);
  const bool sent = state.bus.send(signal);
  if (!sent) Log([] { return QStringLiteral("link: broadcast refused by the bus"); });
  return sent;
}

bool AppLink::SendDeviceReport(std::span<const uint8_t> block) {
  LinkState& state = *adaptor_->state;
  if (!state.active) return false;
  if (block.size() != kDeviceReportSize) {
    Log([&] {
      return QStringLiteral("link: device report of %1 bytes not sent").arg(block.size());
    });
    return false;
  }
  if (!state.companionPresent) return false;
  QByteArray data(reinterpret_cast<const char*>(block.data()),
                  static_cast<qsizetype>(block.size()));
  if (state.reportOutstanding) {
    // One call at a time: the newest report waits for the companion's
    // answer (or the time-out) and replaces any older one still waiting.
    state.reportWaiting = std::move(data);
    return true;
  }
  return SendReport(state, data);
}

}  // namespace orvik::platform

#include "app_link.moc"
