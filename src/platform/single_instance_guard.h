// Keeps the program to one instance per user and lets a second start bring
// the first one to the front.
//
// The guard is named after the product title. The first instance holds two
// locks and listens on a local socket; a later start finds a lock taken,
// connects to the socket and asks the first instance to wake, then ends.
//
//   Acquire() ─┬─ both locks taken ──► first: listens, wake handler runs per wake-up
//              └─ one held by a live process ──► second: WakeFirst(), exit
//
// The lock that matters most is on the per-user data folder (UserDataFolder(),
// file ".instance.lock"): every instance that would read and write the same
// profiles shares it, whatever its runtime folder. It is an advisory lock the
// system drops when the process ends, crash included, and the file holds the
// first instance's socket path, so a start with another runtime folder still
// finds the instance to wake. Without a data folder (no home folder), or on a
// file system without such locks, the runtime lock alone keeps starts apart.
//
// The socket and the second lock live in the user's runtime folder
// ($XDG_RUNTIME_DIR, or Qt's per-user fallback) under a name made of the user
// id and a hash of the title, so users never see each other's instance and
// any title makes a safe socket name. A lock or socket left by a crashed
// instance does not block the next start: a lock whose process is gone is
// taken over, and the first instance removes any old socket file before it
// listens.
//
// Threading: create and use the guard on the thread that runs the Qt event
// loop (a QCoreApplication must exist); wake-ups are handled by that loop and
// the handler runs on that thread. The handler must not destroy the guard.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvik::platform {

class SingleInstanceGuard {
 public:
  using WakeHandler = std::function<void()>;

  explicit SingleInstanceGuard(std::string_view name);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // Called once per wake-up received while this is the first instance.
  void SetWakeHandler(WakeHandler handler);

  // True when this process is the first instance (it keeps the lock until the
  // guard is destroyed and answers wake-ups); false when another live process
  // holds it. Repeated calls return the first answer.
  [[nodiscard]] bool Acquire();

  // For a second instance: asks the first one to come to the front. True when
  // the first instance confirmed the wake-up within the time; false when none
  // answered (it may be starting, hung or gone, or listen where this start
  // cannot reach), and then a line on stderr tells the user that the program
  // runs already. Blocks the calling thread.
  [[nodiscard]] bool WakeFirst(int timeoutMs = 3000);

  // The socket path the first instance listens on (for diagnostics and tests).
  std::string ServerPath() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The socket path used for a guard of this name by the current user.
std::string SingleInstanceServerPath(std::string_view name);

}  // namespace orvik::platform
