// How long a keyboard takes from being plugged in to its page on screen and
// to its configuration written, with the emulated keyboard answering at USB
// pace (one report per 1 ms frame), and how long the UI thread stalls
// meanwhile: a 10 ms timer samples the event loop, and the longest gap
// beyond its period is the stall. The same is measured for a keyboard that
// answers nothing (every reply of its first 400 requests lost) over the
// first 4 s after it is plugged in. Prints the median, minimum and maximum
// of each over a number of plug-ins (default 15).
//
// The path includes discovery's pass on the bus's change event (the same
// way as a udev event for a real keyboard) and the deliberate 500 ms wait
// before the first contact, so the figures show what a user waits for.
// With "poll", the bus gives discovery no change events and it looks every
// 100 ms, as where no udev monitor can be had. A notice the window would
// show (a send the keyboard did not take) is answered at once and counted,
// so that no modal box holds the run.
//
//   keyboard_arrival_timing [runs] [silent runs] [poll]
// (ARRIVAL_DEBUG=1 in the environment writes the debug log to stderr.)
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "devices/corvane_keyboard_device.h"
#include "platform/debug_log.h"
#include "sim/command_faults.h"
#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "platform/data_folder.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"
#include "ui/app/main_wnd.h"
#include "ui/pages/device_page.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/windows/msg_wnd.h"

namespace {

using namespace orvik;

template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Print(const char* what, const std::vector<double>& ms) {
  std::printf("%-34s median %8.1f ms   min %8.1f   max %8.1f   (n=%zu)\n", what, Median(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
              ms.size());
}

// The longest gap between two ticks of a 10 ms timer, beyond 10 ms, since
// the last Reset.
class StallSampler {
 public:
  StallSampler() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      worst_ = std::max(worst_, now - last_ - kPeriodNs);
      last_ = now;
    });
    clock_.start();
    timer_.start(10);
  }
  void Reset() {
    last_ = clock_.nsecsElapsed();
    worst_ = 0;
  }
  double WorstMs() const { return static_cast<double>(std::max<qint64>(worst_, 0)) / 1e6; }

 private:
  static constexpr qint64 kPeriodNs = 10'000'000;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const int silentRuns = argc > 2 ? std::max(0, std::atoi(argv[2])) : 5;
  if (std::getenv("ARRIVAL_DEBUG")) platform::EnableAllDebugLogs(true);
  const bool poll = argc > 3 && std::string_view(argv[3]) == "poll";
  int notices = 0;
  ui::SetMessageResponder([&](const ui::MessageRequest& r) {
    std::fprintf(stderr, "notice: %s\n", r.text.toStdString().c_str());
    ++notices;
    return 1;
  });

  platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
  ui::CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
  if (!ui::CResourceManager::GetInstance().LoadResource(QStringLiteral("res.xml"))) {
    std::fputs("cannot load the skin\n", stderr);
    return 1;
  }

  sim::VirtualHidBus bus;
  bus.SetUsbTiming(true);
  bus.SetChangeWatchBroken(poll);
  sim::EmulatedKeyboard keyboard(bus, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 0x0104);

  ui::CMainWnd::Options options;
  options.hid = &bus;
  options.useSystemBuses = false;
  ui::CMainWnd wnd(options);
  if (!wnd.Create(nullptr, QStringLiteral("timing"))) return 1;
  wnd.ShowWindow(true);
  if (!WaitFor([&] { return wnd.FirstPassDone(); }, 5000)) return 1;

  std::vector<double> shown;
  std::vector<double> connected;
  std::vector<double> written;
  std::vector<double> stalls;
  StallSampler sampler;
  for (int run = 0; run < runs; ++run) {
    bus.SetWireLogEnabled(false);
    bus.ClearWireLog();
    std::atomic<int> keyWrites{0};
    std::atomic<bool> ended{false};
    std::atomic<int64_t> tablesReadNs{0};
    std::atomic<int64_t> writtenNs{0};
    QElapsedTimer clock;
    clock.start();
    bus.SetWireObserver([&](const sim::WireRecord& r) {
      // The tables are read at the first end of a sequence; the
      // configuration is written when the key table's last chunk has been
      // followed by the end of its sequence.
      if (r.direction != sim::WireRecord::Direction::Out || r.bytes.size() < 4) return;
      if (r.bytes[3] == hid::CMD_WRITE_KEYMAP) ++keyWrites;
      if (r.bytes[3] != hid::CMD_CONFIG_END) return;
      if (tablesReadNs.load() == 0) tablesReadNs = clock.nsecsElapsed();
      if (keyWrites.load() >= 7 && !ended.load()) {
        writtenNs = clock.nsecsElapsed();
        ended = true;
      }
    });
    sampler.Reset();
    keyboard.Plug();
    if (!WaitFor(
            [&] {
              auto* device = wnd.CurrentDevice();
              return device && device->isVisible();
            },
            5000)) {
      std::fputs("the page did not appear\n", stderr);
      return 1;
    }
    shown.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    if (!WaitFor([&] { return ended.load(); }, 5000)) {
      std::fputs("the configuration was not written\n", stderr);
      return 1;
    }
    connected.push_back(static_cast<double>(tablesReadNs.load()) / 1e6);
    written.push_back(static_cast<double>(writtenNs.load()) / 1e6);
    stalls.push_back(sampler.WorstMs());
    bus.SetWireObserver(nullptr);
    keyboard.Unplug();
    if (!WaitFor([&] { return wnd.CurrentDevice() == nullptr; }, 5000)) return 1;
  }

  // A keyboard that is there but answers nothing.
  std::vector<double> silentStalls;
  for (int run = 0; run < silentRuns; ++run) {
    for (int n = 1; n <= 400; ++n) {
      keyboard.AddFault({sim::CommandFault::Kind::DropReply, sim::CommandFault::kAnyCommand, n});
    }
    sampler.Reset();
    keyboard.Plug();
    QElapsedTimer watch;
    watch.start();
    (void)WaitFor([&] { return watch.elapsed() > 4000; }, 60000);
    // A stall that ends only now is seen by the sampler's next tick.
    const qint64 end = watch.elapsed();
    (void)WaitFor([&] { return watch.elapsed() > end + 100; }, 60000);
    silentStalls.push_back(sampler.WorstMs());
    keyboard.Unplug();
    if (!WaitFor([&] { return wnd.CurrentDevice() == nullptr; }, 60000)) return 1;
    // Let the requests still waiting for replies run out before the next run.
    QElapsedTimer drain;
    drain.start();
    (void)WaitFor([&] { return drain.elapsed() > 1500; }, 5000);
  }
  std::printf("keyboard arrival with 1 ms USB timing, %d plug-ins, discovery %s; %d notices\n",
              runs, poll ? "looking every 100 ms" : "on change events", notices);
  Print("plug-in -> page shown", shown);
  Print("plug-in -> tables read", connected);
  Print("plug-in -> configuration written", written);
  std::vector<double> work;
  for (size_t i = 0; i < written.size(); ++i) work.push_back(written[i] - shown[i]);
  Print("page shown -> configuration written", work);
  Print("longest UI stall during arrival", stalls);
  std::printf("  per plug-in (ms):");
  for (double v : stalls) std::printf(" %.1f", v);
  std::printf("\n");
  if (!silentStalls.empty()) Print("longest UI stall, silent keyboard", silentStalls);
  wnd.Close();
  return 0;
}
