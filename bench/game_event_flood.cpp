// A burst of game events from another program, and how long the keyboard
// keeps changing afterwards. A measurement, not a test: it prints figures
// and fails only when it cannot run.
//
// One process runs the main window on a virtual bus with an emulated
// keyboard answering at USB pace (one report per 1 ms frame) and the
// application link on a private dbus-daemon of its own, as the program does
// with a keyboard plugged in. A child process (this program again) is the
// other program: it sends EVENTS "Game_Start" posts as fast as its bus
// connection takes them, naming two of the keyboard's effects in turn, and
// a third one last. Measured in the window's process, from the moment the
// sender has handed over its last event:
//   changing_ms   until the last settings write reached the keyboard (the
//                 keyboard keeps changing until then; measured once no
//                 write has come for QUIET_MS)
//   last_ms       until the keyboard runs the last event's effect
//   writes        settings writes the keyboard received for the burst
//   final_ok      whether the keyboard ends on the last event's effect
//   burst_ms      how long the sender took to hand over every event
//
// Usage: game_event_flood [EVENTS [QUIET_MS]]     (10000, 3000)
// Prints one line of name=value pairs.
// bench/game_event_flood.sh runs it for this tree and an older one.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "devices/corvane_keyboard_device.h"
#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "platform/app_link.h"
#include "platform/data_folder.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"
#include "ui/app/main_wnd.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/pages/device_page.h"
#include "ui/windows/msg_wnd.h"

namespace {

using namespace orvik;

template <typename Done>
bool WaitFor(Done done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "game_event_flood: %s\n", what);
  return 1;
}

QDBusMessage GameEvent(int effect) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(platform::kLinkService), QLatin1String(platform::kLinkPath),
      QLatin1String(platform::kLinkInterface), QStringLiteral("Post"));
  call.setAutoStartService(false);
  call << QString::fromLatin1(platform::kLinkGameStartName) << 1u
       << static_cast<qlonglong>(effect);
  return call;
}

QDBusMessage Flush(QDBusConnection& bus) {
  return bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("GetId")),
                  QDBus::Block, 600000);
}

// Child: COUNT - 1 events naming a and b in turn, then one naming last;
// prints "sent" once the bus has them all.
int RunSender(const QString& address, long long count, int a, int b, int last) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("sender"));
  for (long long i = 1; i < count; ++i) {
    if (!bus.send(GameEvent(i % 2 ? a : b))) return 3;
    if (i % 1000 == 0 && Flush(bus).type() != QDBusMessage::ReplyMessage) return 3;
  }
  if (!bus.send(GameEvent(last))) return 3;
  if (Flush(bus).type() != QDBusMessage::ReplyMessage) return 3;
  std::puts("sent");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 7 && args[1] == QLatin1String("--send")) {
    return RunSender(args[2], args[3].toLongLong(), args[4].toInt(), args[5].toInt(),
                     args[6].toInt());
  }
  const long long events = args.size() > 1 ? args[1].toLongLong() : 10000;
  const int quietMs = args.size() > 2 ? args[2].toInt() : 3000;
  if (events < 1 || quietMs < 100) return Fail("usage: game_event_flood [EVENTS [QUIET_MS]]");

  int notices = 0;
  ui::SetMessageResponder([&](const ui::MessageRequest&) {
    ++notices;
    return 1;
  });
  platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
  ui::CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
  if (!ui::CResourceManager::GetInstance().LoadResource(QStringLiteral("res.xml"))) {
    return Fail("cannot load the skin");
  }

  QProcess daemon;
  daemon.setStandardErrorFile(QProcess::nullDevice());
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
  if (!daemon.waitForStarted(10000)) return Fail("dbus-daemon did not start");
  while (!daemon.canReadLine()) {
    if (!daemon.waitForReadyRead(10000)) return Fail("dbus-daemon gave no address");
  }
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

  sim::VirtualHidBus bus;
  bus.SetUsbTiming(true);
  sim::EmulatedKeyboard keyboard(bus, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 0x0104);
  ui::CMainWnd::Options options;
  options.hid = &bus;
  options.useSystemBuses = false;
  options.linkBusAddress = address;
  {
    ui::CMainWnd wnd(options);
    if (!wnd.Create(nullptr, QStringLiteral("flood"))) return Fail("no main window");
    wnd.ShowWindow(true);
    if (!WaitFor([&] { return wnd.FirstPassDone(); }, 5000)) return Fail("no first pass");
    keyboard.Plug();
    devices::CCorvaneKeyboardDevice* driver = nullptr;
    if (!WaitFor(
            [&] {
              ui::CDevicePageUI* page = wnd.CurrentDevice();
              if (page && page->HasShownConnection()) {
                driver = dynamic_cast<devices::CCorvaneKeyboardDevice*>(page->Driver());
              }
              return driver != nullptr;
            },
            10000)) {
      return Fail("the keyboard did not connect");
    }
    // Its first contact written, and nothing else asked of it.
    QElapsedTimer settle;
    settle.start();
    WaitFor([&] { return settle.elapsed() > 2000 && !driver->IsBusy(); }, 30000);

    std::vector<int> effects;
    for (int e = 1; e < 64 && effects.size() < 3; ++e) {
      if ((driver->GameEffects() >> e & 1) != 0 && e != 20 && e != keyboard.ParamMemory()[1]) {
        effects.push_back(e);
      }
    }
    if (effects.size() < 3) return Fail("the keyboard offers too few effects");
    const int last = effects[2];

    QElapsedTimer clock;
    clock.start();
    std::atomic<long long> writes{0};
    std::atomic<qint64> lastWriteNs{0};
    bus.SetWireObserver([&](const sim::WireRecord& r) {
      if (r.direction != sim::WireRecord::Direction::Out || r.bytes.size() < 4) return;
      if (r.bytes[3] != hid::CMD_WRITE_PARAMS) return;
      ++writes;
      lastWriteNs = clock.nsecsElapsed();
    });

    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(app.applicationFilePath(),
                 {QStringLiteral("--send"), address, QString::number(events),
                  QString::number(effects[0]), QString::number(effects[1]),
                  QString::number(last)});
    if (!sender.waitForStarted(10000)) return Fail("the sender did not start");
    if (!WaitFor([&] { return sender.canReadLine(); }, 600000)) return Fail("the burst did not end");
    const qint64 burstEndNs = clock.nsecsElapsed();
    qint64 lastEffectNs = -1;
    const bool quiet = WaitFor(
        [&] {
          const qint64 now = clock.nsecsElapsed();
          if (lastEffectNs < 0 && keyboard.ParamMemory()[1] == last) lastEffectNs = now;
          if (keyboard.ParamMemory()[1] != last) lastEffectNs = -1;
          return now - std::max(lastWriteNs.load(), burstEndNs) > qint64{quietMs} * 1000000;
        },
        3600000);
    bus.SetWireObserver(nullptr);
    sender.waitForFinished(10000);
    if (!quiet) return Fail("the keyboard did not come to rest within an hour");

    const auto ms = [&](qint64 ns) { return ns < 0 ? -1.0 : static_cast<double>(ns) / 1e6; };
    std::printf(
        "events=%lld burst_ms=%.0f writes=%lld changing_ms=%.1f last_ms=%.1f final_ok=%d "
        "notices=%d\n",
        events, ms(burstEndNs), writes.load(), ms(std::max<qint64>(lastWriteNs - burstEndNs, 0)),
        lastEffectNs < 0 ? -1.0 : ms(std::max<qint64>(lastEffectNs - burstEndNs, 0)),
        keyboard.ParamMemory()[1] == last ? 1 : 0, notices);
    std::fflush(stdout);
    wnd.Close();
  }
  daemon.terminate();
  daemon.waitForFinished(5000);
  return 0;
}
