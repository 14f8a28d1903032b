#include "private_bus.h"

#include <QTest>

namespace orvik::platform::testing {

bool PrivateBus::Start() {
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
  daemon_.setProcessChannelMode(QProcess::SeparateChannels);
  daemon_.start();
  if (!daemon_.waitForStarted(10000)) return false;
  while (!daemon_.canReadLine()) {
    if (!daemon_.waitForReadyRead(10000)) return false;
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  return !address_.isEmpty();
}

void PrivateBus::Stop() {
  if (daemon_.state() == QProcess::NotRunning) return;
  daemon_.terminate();
  if (!daemon_.waitForFinished(5000)) {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
}

ToolResult RunTool(const QString& program, const QStringList& args, int timeoutMs) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(program, args);
  ToolResult result;
  if (!tool.waitForStarted(timeoutMs)) return result;
  if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, timeoutMs)) {
    tool.kill();
    tool.waitForFinished(5000);
    return result;
  }
  result.output = QString::fromUtf8(tool.readAll());
  if (tool.exitStatus() == QProcess::NormalExit) result.exitCode = tool.exitCode();
  return result;
}

}  // namespace orvik::platform::testing
