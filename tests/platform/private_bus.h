// Test support: a private D-Bus daemon for one test suite, and a way to run a
// command-line tool while the event loop keeps serving our own bus objects.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvik::platform::testing {

class PrivateBus {
 public:
  PrivateBus() = default;
  ~PrivateBus() { Stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Starts dbus-daemon and reads its address; false when it did not come up.
  bool Start();
  void Stop();
  const QString& Address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

struct ToolResult {
  int exitCode = -1;  // -1 when the tool did not start or did not finish in time
  QString output;     // stdout and stderr
};

// Runs program with args and spins the event loop until it ends, so calls
// the tool makes into this process get answered.
ToolResult RunTool(const QString& program, const QStringList& args, int timeoutMs = 10000);

}  // namespace orvik::platform::testing
