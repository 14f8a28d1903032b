#include "platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace orvik::platform {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Waits for the child until the deadline; true when it ended (status set).
bool WaitUntil(pid_t child, Clock::time_point deadline, int* status) {
  for (;;) {
    const pid_t done = ::waitpid(child, status, WNOHANG);
    if (done == child) return true;
    if (done < 0 && errno != EINTR) return true;  // nothing left to wait for
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void KillAndReap(pid_t child, int* status) {
  (void)::kill(child, SIGKILL);  // ESRCH only: it has ended meanwhile
  while (::waitpid(child, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path || program.empty() || program.find('/') != std::string::npos) return {};
  const std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    if (end > start) {
      const std::string candidate = folders.substr(start, end - start) + "/" + program;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return {};
}

ProgramOutput RunProgram(const std::string& file, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeLimit, size_t maxOutput) {
  ProgramOutput out;
  const Clock::time_point deadline = Clock::now() + timeLimit;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    out.error = errno;
    return out;
  }
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);

  // posix_spawn starts the child without running our code in it, so this is
  // safe while other threads hold locks.
  SpawnActions actions;
  posix_spawn_file_actions_t* fileActions = actions.get();
  int prepared = actions.ok() ? 0 : ENOMEM;
  if (prepared == 0) {
    prepared =
        ::posix_spawn_file_actions_addopen(fileActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (prepared == 0) {
    prepared = ::posix_spawn_file_actions_adddup2(fileActions, writeEnd.get(), STDOUT_FILENO);
  }
  if (prepared == 0) {
    prepared =
        ::posix_spawn_file_actions_addopen(fileActions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (prepared != 0) {
    out.error = prepared;
    return out;
  }
  std::vector<std::string> args;
  args.push_back(file);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t child = -1;
  const int spawned =
      ::posix_spawn(&child, file.c_str(), actions.get(), nullptr, argv.data(), environ);
  writeEnd.Close();
  if (spawned != 0) {
    out.error = spawned;
    return out;
  }

  if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) {
    out.error = errno;
    int ignored = 0;
    KillAndReap(child, &ignored);
    return out;
  }

  int status = 0;
  bool killed = false;
  char chunk[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      KillAndReap(child, &status);
      out.status = ProgramOutput::Status::TimedOut;
      return out;
    }
    pollfd p{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;  // cannot wait for output: wait for the end instead
    if (ready == 0) continue;
    const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end of output (or a read error: the same to us)
    const size_t room = maxOutput - std::min(maxOutput, out.output.size());
    out.output.append(chunk, std::min(room, static_cast<size_t>(n)));
    if (static_cast<size_t>(n) > room) {
      // A program that talks this much is not the one we meant to run.
      out.cut = true;
      KillAndReap(child, &status);
      killed = true;
      break;
    }
  }
  readEnd.Close();
  if (!killed && !WaitUntil(child, deadline, &status)) {
    KillAndReap(child, &status);
    out.status = ProgramOutput::Status::TimedOut;
    return out;
  }
  if (WIFEXITED(status)) {
    out.status = ProgramOutput::Status::Exited;
    out.exitCode = WEXITSTATUS(status);
  } else {
    out.status = ProgramOutput::Status::Signalled;
  }
  return out;
}

}  // namespace orvik::platform
