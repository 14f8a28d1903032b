#include "platform/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/data_folder.h"
#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

namespace fs = std::filesystem;

// Everything the child needs, made before the fork: after it only
// async-signal-safe calls are made.
struct Prepared {
  std::string file;
  std::string folder;
  std::vector<std::string> args;
  std::vector<char*> argv;
  void Make(const LaunchRequest& request) {
    file = request.program.string();
    folder = request.folder.string();
    args.clear();
    args.push_back(request.program.filename().string());
    args.insert(args.end(), request.arguments.begin(), request.arguments.end());
    argv.clear();
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
  }
};

// Why the program cannot be run, before trying: missing file or folder,
// not a regular executable file.
LaunchResult Precheck(const LaunchRequest& request, int* error) {
  struct stat info {};
  if (::stat(request.program.c_str(), &info) != 0) {
    if (error) *error = errno;
    return LaunchResult::NotFound;
  }
  if (!S_ISREG(info.st_mode)) {
    if (error) *error = EACCES;
    return LaunchResult::CannotStart;
  }
  if (!request.folder.empty()) {
    if (::stat(request.folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      if (error) *error = ENOENT;
      return LaunchResult::NotFound;
    }
  }
  if (::access(request.program.c_str(), X_OK) != 0) {
    if (error) *error = errno;
    return LaunchResult::CannotStart;
  }
  return LaunchResult::Started;
}

// In the child: standard input from /dev/null, the working folder, then the
// program. On failure the errno goes down the report pipe.
[[noreturn]] void ExecChild(const Prepared& p, int reportFd) {
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    (void)::dup2(null, STDIN_FILENO);
    if (null > STDERR_FILENO) (void)::close(null);
  }
  // A signal mask or ignored signals of this program are not the updater's.
  sigset_t none;
  (void)sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
  (void)::signal(SIGPIPE, SIG_DFL);
  int err = 0;
  if (!p.folder.empty() && ::chdir(p.folder.c_str()) != 0) err = errno;
  if (err == 0) {
    ::execv(p.file.c_str(), p.argv.data());
    err = errno;
  }
  (void)!::write(reportFd, &err, sizeof(err));
  ::_exit(127);
}

// Reads what the child reported: 0 when the pipe closed without a word (the
// program runs), the errno of the failed step otherwise.
int ReadReport(int fd) {
  int err = 0;
  ssize_t got = 0;
  do {
    got = ::read(fd, &err, sizeof(err));
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof(err)) ? err : 0;
}

LaunchResult ResultFor(int err) {
  return err == ENOENT || err == ENOTDIR ? LaunchResult::NotFound : LaunchResult::CannotStart;
}

class SystemLauncher final : public Launcher {
 public:
  LaunchResult Open(const LaunchRequest& request, int* error) override {
    if (const LaunchResult pre = Precheck(request, error); pre != LaunchResult::Started) return pre;
    Prepared p;
    p.Make(request);
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
      if (error) *error = errno;
      return LaunchResult::CannotStart;
    }
    // A child starts the program in a session of its own and ends at once,
    // so the program is the init process's to reap.
    const pid_t child = ::fork();
    if (child < 0) {
      if (error) *error = errno;
      ::close(report[0]);
      ::close(report[1]);
      return LaunchResult::CannotStart;
    }
    if (child == 0) {
      ::close(report[0]);
      (void)::setsid();
      const pid_t program = ::fork();
      if (program == 0) ExecChild(p, report[1]);
      if (program < 0) {
        const int err = errno;
        (void)!::write(report[1], &err, sizeof(err));
      }
      ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int err = ReadReport(report[0]);
    ::close(report[0]);
    if (err != 0) {
      if (error) *error = err;
      DebugLine(LogCategory::Ui, "cannot start " + p.file + ": " + std::strerror(err));
      return ResultFor(err);
    }
    return LaunchResult::Started;
  }

  int Run(const LaunchRequest& request, const StopEvent& stop) override {
    int error = 0;
    if (Precheck(request, &error) != LaunchResult::Started) return kRunNotStarted;
    Prepared p;
    p.Make(request);
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) return kRunNotStarted;
    const pid_t child = ::fork();
    if (child < 0) {
      ::close(report[0]);
      ::close(report[1]);
      return kRunNotStarted;
    }
    if (child == 0) {
      ::close(report[0]);
      ExecChild(p, report[1]);
    }
    ::close(report[1]);
    const int err = ReadReport(report[0]);
    ::close(report[0]);
    if (err != 0) {
      DebugLine(LogCategory::Ui, "cannot start " + p.file + ": " + std::strerror(err));
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return kRunNotStarted;
    }
    return Wait(child, stop);
  }

 private:
  // Waits on the child's process descriptor and the stop event together.
  static int Wait(pid_t child, const StopEvent& stop) {
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int result = kRunStopped;
    if (pidFd >= 0 && wakeFd >= 0) {
      StopEvent::Subscription subscription(stop, [wakeFd] {
        const uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof(one));
      });
      if (!subscription.SignalledAtStart()) {
        pollfd fds[2] = {{pidFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (true) {
          const int n = ::poll(fds, 2, -1);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 || (fds[1].revents & POLLIN) != 0) break;
          if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            result = Reap(child);
            break;
          }
        }
      }
    } else {
      // No process descriptor (an old kernel): wait for the end alone.
      result = Reap(child);
    }
    if (pidFd >= 0) ::close(pidFd);
    if (wakeFd >= 0) ::close(wakeFd);
    // When the wait was let go the program goes on running; it is reaped
    // by the system once this program has ended too.
    return result;
  }

  static int Reap(pid_t child) {
    int status = 0;
    pid_t got = 0;
    do {
      got = ::waitpid(child, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != child) return kRunNotStarted;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kRunNotStarted;
  }
};

SystemLauncher& System() {
  static SystemLauncher launcher;
  return launcher;
}

std::atomic<Launcher*>& TestLauncher() {
  static std::atomic<Launcher*> launcher{nullptr};
  return launcher;
}

}  // namespace

const char* ToString(LaunchResult result) {
  switch (result) {
    case LaunchResult::Started:
      return "started";
    case LaunchResult::NotFound:
      return "not found";
    case LaunchResult::CannotStart:
      return "cannot start";
  }
  return "?";
}

Launcher& CurrentLauncher() {
  Launcher* test = TestLauncher().load();
  return test != nullptr ? *test : System();
}

void SetLauncherForTesting(Launcher* launcher) {
  TestLauncher().store(launcher);
}

fs::path UpdaterFolderFor(const fs::path& programFolder) {
  if (programFolder.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(programFolder / "Update", ec)) return programFolder / "Update";
  return (programFolder / ".." / "lib" / "orvik" / "Update").lexically_normal();
}

fs::path UpdaterFolder() {
  return UpdaterFolderFor(ExecutableFolder());
}

}  // namespace orvik::platform
