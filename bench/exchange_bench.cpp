// Host-side cost of the command channel on the virtual bus with immediate
// replies: what the program itself spends per request, next to the 1 ms a
// report takes on a real full-speed USB link.
#include <benchmark/benchmark.h>

#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "sim/emulated_keyboard.h"

namespace {

using namespace orvik;

struct Rig {
  sim::VirtualHidBus bus;
  sim::EmulatedKeyboard keyboard{bus, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 0x0104};
  hid::CDeviceComm comm{&bus};
  Rig() {
    keyboard.Plug();
    hid::HidDeviceInfo walker(&bus);
    if (!walker.EnumerateInterfaces()) std::abort();
    while (auto path = walker.NextInterfacePath()) {
      if (hid::HidDeviceInfo::ParseCollectionNumber(*path) == hid::KEYBOARD_COMMAND_COLLECTION &&
          comm.Open(*path, false)) {
        return;
      }
    }
    std::abort();
  }
};

void BM_Exchange(benchmark::State& state) {
  Rig rig;
  hid::Report request = hid::BuildRequest(hid::CMD_READ_STATUS, 6, 0, nullptr, 0);
  uint8_t reply[64];
  for (auto _ : state) {
    uint32_t got = 0;
    if (rig.comm.Exchange(request.data(), 64, reply, 64, &got) != hid::COMM_OK) {
      state.SkipWithError("exchange failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_Exchange)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExchangeQuiet(benchmark::State& state) {
  Rig rig;
  hid::Report request = hid::BuildRequest(hid::CMD_READ_STATUS, 6, 0, nullptr, 0);
  uint8_t reply[64];
  for (auto _ : state) {
    uint32_t got = 0;
    if (rig.comm.ExchangeQuiet(request.data(), 64, reply, 64, &got) != hid::COMM_OK) {
      state.SkipWithError("exchange failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ExchangeQuiet)->Repetitions(5)->ReportAggregatesOnly(true);

// The keyboard's whole configuration read, without the USB timing.
void BM_TableRead(benchmark::State& state) {
  Rig rig;
  std::vector<uint8_t> block(512);
  for (auto _ : state) {
    hid::DeviceInfo info;
    int r = rig.comm.BeginConfig();
    r = r == 1 ? rig.comm.GetDeviceInfo(&info) : r;
    r = r == 1 ? rig.comm.SetBlockSize(info.KeyCount() * 3u) : r;
    r = r == 1 ? rig.comm.ReadKeyMap(block.data()) : r;
    r = r == 1 ? rig.comm.ReadLedMap(block.data()) : r;
    if (r != 1) {
      state.SkipWithError("table read failed");
      break;
    }
  }
}
BENCHMARK(BM_TableRead)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
