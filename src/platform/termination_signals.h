// Turns the signals that ask a process to end into a call on the thread that
// runs the Qt event loop, so the program can end the way its own "exit"
// does (devices handed back, files and memories written) instead of dying
// where it stands:
//   SIGTERM  logout, a service manager's stop, kill
//   SIGINT   Ctrl+C in the terminal that started it
//   SIGHUP   that terminal closed
//
// The handler the kernel calls only writes the signal's number into a pipe
// (write() is safe in a signal handler; nothing else the program does is);
// the event loop watches the pipe's other end and runs the program's
// handler there. A signal that came before the loop runs waits in the pipe.
//
// A signal that was ignored when the watcher started (a program started
// with nohup ignores SIGHUP, a background job of a script SIGINT) stays
// ignored. Signal dispositions belong to the whole process: make one
// watcher, on the thread that runs the Qt event loop (a QCoreApplication
// must exist); its handler runs on that thread and must not destroy the
// watcher. The destructor gives the signals back what they had before.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvik::platform {

class TerminationSignals {
 public:
  // signalNumber: SIGTERM, SIGINT or SIGHUP.
  using Handler = std::function<void(int signalNumber)>;

  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Catches the signals from now on; false (and the reason in *why when
  // given) when the pipe or a disposition could not be set up, and then
  // the signals keep what they had.
  [[nodiscard]] bool Start(Handler handler, std::string* why = nullptr);
  // The signals this watcher catches (those not ignored at Start).
  std::vector<int> Caught() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvik::platform
