#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 while no watcher runs.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void OnTerminationSignal(int number) {
  const int savedErrno = errno;
  const int fd = g_writeFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing can be done about a failure here: a full pipe already holds
    // bytes that will wake the loop, and the pipe is never closed while
    // the handler is installed.
    const ssize_t written = ::write(fd, &byte, 1);
    static_cast<void>(written);
  }
  errno = savedErrno;
}

}  // namespace

struct TerminationSignals::State {
  int readFd = -1;
  int writeFd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  Handler handler;
  // The dispositions replaced, to give back; one per caught signal.
  std::vector<std::pair<int, struct sigaction>> replaced;

  void Restore() {
    for (auto& [number, old] : replaced) {
      if (::sigaction(number, &old, nullptr) != 0) {
        DebugLine(LogCategory::Ui, std::string("cannot restore the handling of signal ") +
                                       std::to_string(number) + ": " + std::strerror(errno));
      }
    }
    replaced.clear();
  }

  void Drain() {
    unsigned char bytes[16];
    for (;;) {
      const ssize_t n = ::read(readFd, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // EAGAIN: all read
      for (ssize_t i = 0; i < n; ++i) {
        DebugLine(LogCategory::Ui, "signal " + std::to_string(bytes[i]) + ": the program ends");
        if (handler) handler(bytes[i]);
      }
    }
  }
};

TerminationSignals::TerminationSignals() : state_(std::make_unique<State>()) {}

TerminationSignals::~TerminationSignals() {
  state_->Restore();
  int expected = state_->writeFd;
  if (expected >= 0) g_writeFd.compare_exchange_strong(expected, -1);
  state_->notifier.reset();
  if (state_->readFd >= 0) ::close(state_->readFd);
  if (state_->writeFd >= 0) ::close(state_->writeFd);
}

bool TerminationSignals::Start(Handler handler, std::string* why) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  if (state_->readFd >= 0) {
    reason = "already started";
    return false;
  }
  if (g_writeFd.load() >= 0) {
    reason = "another watcher catches the signals";
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    reason = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  state_->readFd = fds[0];
  state_->writeFd = fds[1];
  state_->handler = std::move(handler);
  state_->notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
  State* state = state_.get();
  QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, state_->notifier.get(),
                   [state] { state->Drain(); });
  g_writeFd.store(fds[1]);

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  ::sigemptyset(&action.sa_mask);
  for (int number : kSignals) ::sigaddset(&action.sa_mask, number);
  // Interrupted system calls elsewhere in the program go on by themselves.
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) {
    struct sigaction old {};
    if (::sigaction(number, nullptr, &old) != 0) {
      reason = std::string("cannot read the handling of signal ") + std::to_string(number) +
               ": " + std::strerror(errno);
      state_->Restore();
      return false;
    }
    if (old.sa_handler == SIG_IGN) continue;
    if (::sigaction(number, &action, &old) != 0) {
      reason = std::string("cannot catch signal ") + std::to_string(number) + ": " +
               std::strerror(errno);
      state_->Restore();
      return false;
    }
    state_->replaced.emplace_back(number, old);
  }
  return true;
}

std::vector<int> TerminationSignals::Caught() const {
  std::vector<int> caught;
  for (const auto& [number, old] : state_->replaced) caught.push_back(number);
  return caught;
}

}  // namespace orvik::platform
