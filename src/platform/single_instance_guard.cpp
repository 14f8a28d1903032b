#include "platform/single_instance_guard.h"

#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

constexpr LogCategory kLog = LogCategory::Ui;

// One line each way: the second instance asks, the first confirms.
constexpr char kWakeRequest[] = "wake\n";
constexpr char kWakeConfirm[] = "ok\n";
constexpr qint64 kMaxRequest = 16;
// A client that connects and says nothing is dropped after this long.
constexpr int kClientIdleMs = 5000;

void Log(const QString& line) {
  if (DebugLogEnabled(kLog)) DebugLine(kLog, line.toStdString());
}

QString ServerPathFor(std::string_view name) {
  // The hash keeps any title (spaces, slashes, length) out of the file name;
  // the user id keeps users apart where the folder is shared (/tmp).
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray(name.data(), static_cast<qsizetype>(name.size())),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  const QString file = QStringLiteral("orvik-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return folder + QLatin1Char('/') + file;
}

}  // namespace

struct SingleInstanceGuard::State {
  QString path;
  QLockFile lock;
  QLocalServer server;
  WakeHandler handler;
  std::optional<bool> first;

  explicit State(const QString& p) : path(p), lock(p + QStringLiteral(".lock")) {}

  void Listen();
  void Serve(QLocalSocket* client);
};

void SingleInstanceGuard::State::Listen() {
  // We hold the lock, so any socket file is a leftover of a crashed instance.
  QLocalServer::removeServer(path);
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server.listen(path)) {
    // Still the only instance; a second start just cannot wake us.
    Log(QStringLiteral("single instance: cannot listen on %1: %2").arg(path, server.errorString()));
    return;
  }
  QObject::connect(&server, &QLocalServer::newConnection, &server, [this] {
    while (QLocalSocket* client = server.nextPendingConnection()) Serve(client);
  });
}

void SingleInstanceGuard::State::Serve(QLocalSocket* client) {
  QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
  QTimer::singleShot(kClientIdleMs, client, [client] { client->abort(); });
  QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
    if (!client->canReadLine()) {
      if (client->bytesAvailable() > kMaxRequest) client->abort();
      return;
    }
    const QByteArray line = client->readLine(kMaxRequest);
    if (line != kWakeRequest) {
      Log(QStringLiteral("single instance: unknown request dropped"));
      client->abort();
      return;
    }
    client->write(kWakeConfirm);
    client->flush();
    client->disconnectFromServer();
    Log(QStringLiteral("single instance: woken by a second start"));
    if (handler) handler();
  });
}

SingleInstanceGuard::SingleInstanceGuard(std::string_view name)
    : state_(std::make_unique<State>(ServerPathFor(name))) {
  // Never stale by age: the first instance runs for days. A lock whose
  // process is gone is still taken over.
  state_->lock.setStaleLockTime(0);
}

SingleInstanceGuard::~SingleInstanceGuard() {
  state_->server.close();
  if (state_->lock.isLocked()) state_->lock.unlock();
}

void SingleInstanceGuard::SetWakeHandler(WakeHandler handler) {
  state_->handler = std::move(handler);
}

bool SingleInstanceGuard::Acquire() {
  if (state_->first) return *state_->first;
  if (state_->lock.tryLock(0)) {
    state_->first = true;
    state_->Listen();
    return true;
  }
  if (state_->lock.error() == QLockFile::LockFailedError) {
    state_->first = false;
    return false;
  }
  // The lock file cannot be made (folder not writable). Fall back to asking
  // the socket: an answer means another instance runs.
  Log(QStringLiteral("single instance: cannot create lock %1").arg(state_->lock.fileName()));
  QLocalSocket probe;
  probe.connectToServer(state_->path);
  if (probe.waitForConnected(500)) {
    state_->first = false;
    return false;
  }
  state_->first = true;
  state_->Listen();
  return true;
}

bool SingleInstanceGuard::WakeFirst(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  auto left = [&] { return static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed())); };
  QLocalSocket socket;
  // The first instance may hold the lock but not listen yet: retry.
  for (;;) {
    socket.connectToServer(state_->path);
    if (socket.waitForConnected(left())) break;
    if (left() == 0) {
      Log(QStringLiteral("single instance: first instance not reachable"));
      return false;
    }
    QThread::msleep(static_cast<unsigned long>(std::min(50, left())));
  }
  if (socket.write(kWakeRequest) != static_cast<qint64>(sizeof kWakeRequest - 1) ||
      !socket.waitForBytesWritten(left())) {
    return false;
  }
  QByteArray reply;
  while (!reply.contains('\n') && reply.size() <= kMaxRequest) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left())) break;
    reply += socket.readAll();
  }
  const bool confirmed = reply == kWakeConfirm;
  if (!confirmed) Log(QStringLiteral("single instance: first instance did not confirm"));
  return confirmed;
}

std::string SingleInstanceGuard::ServerPath() const {
  return state_->path.toStdString();
}

std::string SingleInstanceServerPath(std::string_view name) {
  return ServerPathFor(name).toStdString();
}

}  // namespace orvik::platform
