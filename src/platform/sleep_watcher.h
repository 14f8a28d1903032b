// Tells the program when the machine goes to sleep and when it is back, so
// live lighting can be switched off before a suspend and restored after.
//
// Source: the login manager on the system bus, service
// "org.freedesktop.login1", object "/org/freedesktop/login1", interface
// "org.freedesktop.login1.Manager", signal PrepareForSleep(b): true just
// before the suspend, false after the resume. Only signals sent by the owner
// of the login manager's name count.
//
// Without a system bus or a login manager the watcher is inactive: Start()
// returns false and the handler is never called.
//
// Threading: create and use the watcher on the thread that runs the Qt event
// loop (a QCoreApplication must exist); the handler runs on that thread, as
// soon as the signal arrives (the machine may sleep right after). The handler
// must not destroy the watcher.
#pragma once

#include <functional>
#include <memory>

class QDBusConnection;

namespace orvik::platform {

inline constexpr char kLoginService[] = "org.freedesktop.login1";
inline constexpr char kLoginPath[] = "/org/freedesktop/login1";
inline constexpr char kLoginManagerInterface[] = "org.freedesktop.login1.Manager";

class SleepWatcher {
 public:
  // suspending: true before the machine sleeps, false after it resumed.
  using Handler = std::function<void(bool suspending)>;

  SleepWatcher();  // on the system bus
  explicit SleepWatcher(const QDBusConnection& bus);
  ~SleepWatcher();
  SleepWatcher(const SleepWatcher&) = delete;
  SleepWatcher& operator=(const SleepWatcher&) = delete;

  void SetHandler(Handler handler);

  // Starts listening; false when there is no bus or no login manager on it.
  [[nodiscard]] bool Start();
  void Stop();
  bool IsActive() const;

 private:
  class Receiver;
  std::unique_ptr<Receiver> receiver_;
};

}  // namespace orvik::platform
