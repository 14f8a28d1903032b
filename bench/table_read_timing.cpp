// The keyboard's configuration read (begin, device information, key map,
// LED map, end) on the emulated keyboard in USB timing mode, where every
// report's answer arrives at the next 1 ms frame, against the physical floor:
// reports sent x 1 ms (plus the fixed 10 ms pause the firmware needs before
// the end command). Prints medians over repeated runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "sim/emulated_keyboard.h"

using namespace orvik;
using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 51;
  sim::VirtualHidBus bus;
  sim::EmulatedKeyboard keyboard(bus, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 0x0104);
  keyboard.Plug();
  bus.SetUsbTiming(true);
  hid::CDeviceComm comm(&bus);
  hid::HidDeviceInfo walker(&bus);
  bool opened = false;
  if (walker.EnumerateInterfaces()) {
    while (auto path = walker.NextInterfacePath()) {
      if (hid::HidDeviceInfo::ParseCollectionNumber(*path) == hid::KEYBOARD_COMMAND_COLLECTION) {
        opened = comm.Open(*path, false);
        break;
      }
    }
  }
  if (!opened) {
    std::fprintf(stderr, "cannot open the emulated keyboard\n");
    return 1;
  }

  std::vector<double> readMs, wholeMs;
  int readReports = 0, wholeReports = 0;
  std::vector<uint8_t> block(512);
  bus.SetWireLogEnabled(true);
  for (int i = 0; i < runs; ++i) {
    bus.ClearWireLog();
    auto start = Clock::now();
    hid::DeviceInfo info;
    int r = comm.BeginConfig();
    r = r == 1 ? comm.GetDeviceInfo(&info) : r;
    r = r == 1 ? comm.SetBlockSize(info.KeyCount() * 3u) : r;
    r = r == 1 ? comm.ReadKeyMap(block.data()) : r;
    r = r == 1 ? comm.ReadLedMap(block.data()) : r;
    auto read = Clock::now();
    size_t sentBeforeEnd = 0;
    for (const auto& w : bus.WireLog()) sentBeforeEnd += w.direction == sim::WireRecord::Direction::Out;
    r = r == 1 ? comm.EndConfig(1) : r;
    auto end = Clock::now();
    if (r != 1) {
      std::fprintf(stderr, "table read failed: %d\n", r);
      return 1;
    }
    size_t sent = 0;
    for (const auto& w : bus.WireLog()) sent += w.direction == sim::WireRecord::Direction::Out;
    readReports = static_cast<int>(sentBeforeEnd);
    wholeReports = static_cast<int>(sent);
    readMs.push_back(std::chrono::duration<double, std::milli>(read - start).count());
    wholeMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  const double readMedian = Median(readMs);
  const double wholeMedian = Median(wholeMs);
  const double wholeFloor = wholeReports + 10.0;
  std::printf("runs: %d\n", runs);
  std::printf("read (begin..LED map): %d reports, floor %.3f ms, median %.3f ms, ratio %.4f\n",
              readReports, static_cast<double>(readReports), readMedian, readMedian / readReports);
  std::printf("whole (with end and its 10 ms pause): %d reports, floor %.3f ms, median %.3f ms, "
              "ratio %.4f\n",
              wholeReports, wholeFloor, wholeMedian, wholeMedian / wholeFloor);
  return 0;
}
