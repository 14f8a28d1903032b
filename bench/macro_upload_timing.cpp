// How long "save to keyboard" takes with a full macro store: 50 macros of
// the given number of events each (default 18, what the emulated keyboard's
// 4 KiB macro memory holds; for more, the emulated model gets a macro memory
// the image fits, up to 32 KiB) in the keyboard's data folder, the emulated
// keyboard answering at USB pace (one report per 1 ms frame). Measured from the
// request to the worker done (macro image, key table and profile written),
// and the macro image alone, over a number of saves (default 10); prints
// the median, minimum and maximum, and the image's size.
//
//   macro_upload_timing [runs] [events per macro]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devices/corvane_keyboard_device.h"
#include "devices/keyboard_key_table.h"
#include "devices/macro_image.h"
#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "hid/supported_devices.h"
#include "platform/data_folder.h"
#include "settings/macro_store.h"
#include "settings/profile_list.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"

namespace {

using namespace orvik;
using Clock = std::chrono::steady_clock;

std::string CollectionPath(platform::HidPlatform& bus, int collection) {
  hid::HidDeviceInfo walker(&bus);
  if (!walker.EnumerateInterfaces()) return {};
  while (auto path = walker.NextInterfacePath()) {
    if (hid::HidDeviceInfo::ParseCollectionNumber(*path) == collection) return *path;
  }
  return {};
}

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  std::printf("%-34s median %7.1f ms  min %7.1f  max %7.1f\n", what, median, ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int perMacro = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 3000) : 18;
  char folderTemplate[] = "/tmp/orvik-macro-bench-XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) return 1;
  const std::filesystem::path home(folderTemplate);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);

  sim::VirtualHidBus bus;
  bus.SetUsbTiming(true);
  sim::EmulatedKeyboard keyboard(bus, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B3, 0x0104);
  keyboard.Plug();
  devices::CCorvaneKeyboardDevice driver(&bus);
  driver.SetKeyCount(devices::kKeyboardKeyCount);
  driver.SetLedCount(devices::kKeyboardKeyCount);
  driver.SetDeviceFolder("keyboard");
  driver.SetConfigName("velto_light");
  driver.SetDeviceEntry(hid::SupportedDeviceTable()[6]);
  if (!driver.Comm().Open(CollectionPath(bus, hid::KEYBOARD_COMMAND_COLLECTION), false)) return 1;

  // 50 macros of perMacro events.
  const std::filesystem::path folder = driver.GetDataFolder();
  settings::MacroStore store(folder);
  (void)store.Load();
  std::vector<settings::MacroEvent> events;
  for (int e = 0; e < perMacro; ++e) events.push_back({settings::macro_event::kKey, 4 + e % 26, e % 2 == 0, 20 + e});
  for (int m = 0; m < settings::kMaxMacros; ++m) {
    if (!store.Add().ok() || !store.SaveEvents(m, events).ok()) return 1;
  }
  const devices::MacroImage image = devices::BuildMacroImage(folder, 0xFFFF);
  const size_t units = (image.bytes.size() + 127) / 128;
  if (units > 255) {
    std::printf("an image of %zu bytes fits no keyboard model\n", image.bytes.size());
    return 1;
  }
  if (units > sim::EmulatedKeyboard::kMacroCapacityUnits) {
    keyboard.SetMacroCapacity(static_cast<uint8_t>(units));
  }
  const settings::SelectedProfile listed = settings::EnsureProfileList(folder, driver.GetDefaultProfilePath());
  driver.SetProfile(listed.id, listed.name);
  driver.RequestConnect();
  if (!driver.WaitIdle(30000)) return 1;

  std::printf("50 macros x %d events: image %zu bytes, macro memory %zu bytes; 1 ms USB timing; %d saves\n",
              perMacro, image.bytes.size(), keyboard.MacroMemory().size(), runs);
  std::vector<double> save;
  std::vector<double> macrosOnly;
  for (int r = 0; r < runs; ++r) {
    Clock::time_point t0 = Clock::now();
    driver.RequestSaveKeys();
    if (!driver.WaitIdle(30000)) return 1;
    save.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    int macros = 0;
    t0 = Clock::now();
    std::atomic<int> sent{0};
    (void)driver.Post([&] { sent = driver.SendMacros(&macros); });
    if (!driver.WaitIdle(30000) || sent != hid::COMM_OK || macros != 0) {
      std::printf("the macros were not written (channel %d, macro result %d)\n", sent.load(), macros);
      return 1;
    }
    macrosOnly.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  if (keyboard.MacroMemory().size() < image.bytes.size() ||
      !std::equal(image.bytes.begin(), image.bytes.end(), keyboard.MacroMemory().begin())) {
    std::printf("the keyboard does not hold the image\n");
    return 1;
  }
  Print("save (macros, key table, profile)", save);
  Print("macro image alone", macrosOnly);
  driver.Shutdown();
  std::filesystem::remove_all(home);
  return 0;
}
