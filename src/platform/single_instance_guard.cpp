#include "platform/single_instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/data_folder.h"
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

// The lock in the data folder; its content is the socket path of the
// instance that holds it.
constexpr char kDataLockName[] = ".instance.lock";
// Longest socket path a Unix socket address takes.
constexpr size_t kMaxSocketPath = 107;

enum class DataLock { Held, Taken, Failed };

// Takes the advisory lock on the lock file in folder. Held: fd is open and
// locked (until it is closed or the process ends, crash included). Taken:
// another process holds it. Failed: no lock to be had here (errno logged).
DataLock LockDataFolder(const std::filesystem::path& folder, int* fd) {
  const std::filesystem::path file = folder / kDataLockName;
  *fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (*fd < 0) {
    Log(QStringLiteral("single instance: cannot open %1: %2")
            .arg(QString::fromStdString(file.string()),
                 QString::fromLocal8Bit(std::strerror(errno))));
    return DataLock::Failed;
  }
  int result;
  do {
    result = ::flock(*fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return DataLock::Held;
  const int error = errno;
  ::close(*fd);
  *fd = -1;
  if (error == EWOULDBLOCK) return DataLock::Taken;
  Log(QStringLiteral("single instance: cannot lock %1: %2")
          .arg(QString::fromStdString(file.string()),
               QString::fromLocal8Bit(std::strerror(error))));
  return DataLock::Failed;
}

// Writes the socket path into the held lock file for a later start to find.
bool RecordServerPath(int fd, const QString& path) {
  const QByteArray line = path.toLocal8Bit() + '\n';
  if (::ftruncate(fd, 0) != 0) return false;
  qsizetype done = 0;
  while (done < line.size()) {
    const ssize_t n = ::pwrite(fd, line.constData() + done, static_cast<size_t>(line.size() - done),
                               static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The socket path the holder of the data folder's lock recorded; empty when
// there is none (yet) or it is not a usable absolute path.
QString RecordedServerPath(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kDataLockName;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return {};
  char buffer[kMaxSocketPath + 2];
  ssize_t n;
  do {
    n = ::pread(fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return {};
  const QByteArray content(buffer, static_cast<qsizetype>(n));
  const qsizetype end = content.indexOf('\n');
  if (end <= 0 || content[0] != '/' || content.left(end).contains('\0')) return {};
  return QString::fromLocal8Bit(content.left(end));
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
  std::filesystem::path dataFolder;
  int dataLockFd = -1;
  // A second start found the data folder's lock taken: the first instance
  // is found through the path it recorded there, whatever its runtime folder.
  bool secondByDataFolder = false;

  explicit State(const QString& p) : path(p), lock(p + QStringLiteral(".lock")) {}
  ~State() {
    if (dataLockFd >= 0) ::close(dataLockFd);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Takes the lock on the data folder; false when another process holds it.
  bool LockData();
  bool LockRuntime();
  bool Wake(int timeoutMs) const;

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
  // The data folder's lock goes with the State (closing its file frees it).
}

void SingleInstanceGuard::SetWakeHandler(WakeHandler handler) {
  state_->handler = std::move(handler);
}

bool SingleInstanceGuard::State::LockData() {
  dataFolder = UserDataFolder();
  if (dataFolder.empty()) {
    Log(QStringLiteral("single instance: no data folder; only the runtime folder is locked"));
    return true;
  }
  switch (LockDataFolder(dataFolder, &dataLockFd)) {
    case DataLock::Held:
    case DataLock::Failed:  // logged; the runtime folder still keeps starts apart
      return true;
    case DataLock::Taken:
      secondByDataFolder = true;
      return false;
  }
  return true;
}

bool SingleInstanceGuard::State::LockRuntime() {
  if (lock.tryLock(0)) return true;
  if (lock.error() == QLockFile::LockFailedError) return false;
  // The lock file cannot be made (folder not writable). Fall back to asking
  // the socket: an answer means another instance runs.
  Log(QStringLiteral("single instance: cannot create lock %1").arg(lock.fileName()));
  QLocalSocket probe;
  probe.connectToServer(path);
  return !probe.waitForConnected(500);
}

bool SingleInstanceGuard::Acquire() {
  State& s = *state_;
  if (s.first) return *s.first;
  // The data folder first: two starts with different runtime folders (a
  // second login, a changed XDG_RUNTIME_DIR) share it, and two instances
  // writing the same profiles would undo each other's work.
  if (!s.LockData() || !s.LockRuntime()) {
    if (s.dataLockFd >= 0) {
      ::close(s.dataLockFd);
      s.dataLockFd = -1;
    }
    s.first = false;
    return false;
  }
  s.first = true;
  s.Listen();
  if (s.dataLockFd >= 0 && !RecordServerPath(s.dataLockFd, s.path)) {
    Log(QStringLiteral("single instance: cannot record the socket path: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno))));
  }
  return true;
}

bool SingleInstanceGuard::WakeFirst(int timeoutMs) {
  const bool woken = state_->Wake(timeoutMs);
  if (!woken) {
    // The user started the program and sees nothing happen: say why.
    const std::string where = state_->secondByDataFolder ? state_->dataFolder.string()
                                                         : state_->lock.fileName().toStdString();
    std::fprintf(stderr,
                 "orvik: already running (%s is in use), but the running instance could not be "
                 "reached to bring it to the front\n",
                 where.c_str());
  }
  return woken;
}

bool SingleInstanceGuard::State::Wake(int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  auto left = [&] { return static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed())); };
  QLocalSocket socket;
  // The first instance may hold the lock but not listen (or not have
  // recorded where) yet: retry.
  for (;;) {
    const QString target = secondByDataFolder ? RecordedServerPath(dataFolder) : path;
    if (!target.isEmpty()) {
      socket.connectToServer(target);
      if (socket.waitForConnected(left())) break;
    }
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
