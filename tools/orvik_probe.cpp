// orvik-probe: lists HID interfaces and reads a keyboard's configuration
// tables, on real hardware or on an emulated keyboard.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/corvane_keyboard_device.h"
#include "devices/keyboard_payloads.h"
#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "hid/supported_devices.h"
#include "kinds/device_kinds.h"
#include "platform/debug_log.h"
#include "sim/command_faults.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"

namespace {

using orvik::hid::CDeviceComm;
using orvik::hid::HidDeviceInfo;

// Printed in full on --help, followed by the fault syntax help, and appended to the message for an
// unknown option.
constexpr const char* kUsage =
    "usage: orvik-probe [--list] [--read-tables] [--simulate keyboard [--usb-timing]\n"
    "                   [--sim-fault FAULTS]] [--debug]\n"
    "  --list              print every HID interface and mark the supported ones\n"
    "  --read-tables       read the first supported keyboard's device information,\n"
    "                      key map and LED map\n"
    "  --simulate keyboard put an emulated keyboard on a virtual bus and use that bus\n"
    "  --usb-timing        with --simulate: answer at 1 ms USB frame boundaries\n"
    "  --sim-fault FAULTS  with --simulate: the keyboard commits these faults, e.g.\n"
    "                      drop-reply=0x03:2,late-reply=0x05:1300ms,unplug-at=40\n"
    "  --debug             write the debug log (every command and reply) to stderr\n";

// Filled by ParseOptions; main reads the simulation fields before any HID work starts.
struct Options {
  bool list = false;
  bool readTables = false;
  bool simulate = false;
  bool usbTiming = false;
  bool debug = false;
  std::vector<orvik::sim::CommandFault> faults;
};

// Any bad argument prints a message to stderr and yields nullopt, which main turns into exit code
// 64; --help instead prints the usage and exits with 0 at once. Options are taken in order, so a
// later occurrence of a flag simply sets it again.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--list") {
      o.list = true;
    } else if (a == "--read-tables") {
      o.readTables = true;
    } else if (a == "--usb-timing") {
      o.usbTiming = true;
    } else if (a == "--debug") {
      o.debug = true;
    } else if (a == "--simulate") {
      // The kind word is required and consumed, so "--simulate mouse" or a trailing "--simulate"
      // is rejected rather than read as a separate option.
      if (i + 1 >= argc || std::strcmp(argv[i + 1], "keyboard") != 0) {
        std::fprintf(stderr, "orvik-probe: --simulate takes the device kind 'keyboard'\n");
        return std::nullopt;
      }
      ++i;
      o.simulate = true;
    } else if (a == "--sim-fault") {
      std::string error;
      if (i + 1 >= argc) {
        std::fprintf(stderr, "orvik-probe: --sim-fault needs a list of faults\n");
        return std::nullopt;
      }
      // The list is the next argument, and ++i consumes it whether it parses or not; on failure
      // the parser's own error text comes first, then the fault syntax help.
      if (!orvik::sim::ParseCommandFaults(argv[++i], &o.faults, &error)) {
        std::fprintf(stderr, "orvik-probe: %s\n%s", error.c_str(), orvik::sim::CommandFaultHelp());
        return std::nullopt;
      }
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(orvik::sim::CommandFaultHelp(), stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "orvik-probe: unknown option '%s'\n%s", a.c_str(), kUsage);
      return std::nullopt;
    }
  }
  // With no action chosen the tool lists, so "orvik-probe --simulate keyboard" prints the
  // interfaces of the virtual bus.
  if (!o.list && !o.readTables) o.list = true;
  return o;
}

// Ids start as parsed from the path and are replaced by the device's own attributes when it opens;
// for an interface that does not open, usagePage and usage stay 0 and row stays -1.
struct InterfaceFacts {
  std::string path;
  uint16_t vendorId = 0, productId = 0, interfaceNumber = 0, collectionNumber = 0;
  bool opened = false;
  uint16_t usagePage = 0, usage = 0;
  int row = -1;  // supported-device table row
};

// Everything that can be learnt about each present interface. A collection
// that cannot be opened (no permission) still shows what its path tells.
bool Survey(std::vector<InterfaceFacts>* out) {
  // The walker only yields paths; a second object, probe, opens each path in turn and closes it
  // before the next one.
  HidDeviceInfo walker;
  if (!walker.EnumerateInterfaces()) return false;
  HidDeviceInfo probe;
  // An entry the platform could not read is empty; the ones after it count.
  for (uint32_t i = 0; i < walker.PathCount(); ++i) {
    // The loop runs PathCount times, and each pass takes one entry, so skipping an empty entry
    // still moves on to the following one.
    std::optional<std::string> path = walker.NextInterfacePath();
    if (!path) continue;
    InterfaceFacts f;
    f.path = *path;
    f.vendorId = HidDeviceInfo::ParseVendorId(f.path);
    f.productId = HidDeviceInfo::ParseProductId(f.path);
    f.interfaceNumber = HidDeviceInfo::ParseInterfaceNumber(f.path);
    f.collectionNumber = HidDeviceInfo::ParseCollectionNumber(f.path);
    // Only an opened interface has a usage page and usage, so the supported-table lookup, which
    // needs both, is done only here.
    if (probe.OpenInterface(f.path, true, false, true, false)) {
      f.opened = true;
      f.vendorId = probe.Attributes().vendorId;
      f.productId = probe.Attributes().productId;
      f.usagePage = probe.Caps().usagePage;
      f.usage = probe.Caps().usage;
      f.row = orvik::hid::FindSupportedRow(f.vendorId, f.productId, f.interfaceNumber,
                                           f.collectionNumber, f.usagePage, f.usage);
      probe.CloseInterface();
    }
    out->push_back(std::move(f));
  }
  return true;
}

// Returns 1 only when enumeration fails; finding no interfaces is not an error and returns 0.
int List() {
  std::vector<InterfaceFacts> all;
  if (!Survey(&all)) {
    std::printf("Cannot list the HID interfaces of this machine.\n");
    return 1;
  }
  if (all.empty()) {
    std::printf("No HID interfaces found.\n");
    return 0;
  }
  std::printf("%-4s %-4s %-3s %-3s %-6s %-6s %-30s %s\n", "vid", "pid", "mi", "col", "page",
              "usage", "supported", "path");
  int supported = 0;
  for (const auto& f : all) {
    std::string mark = "-";
    // Supported rows show their kind and role; "?" marks an interface that could not be opened;
    // "-" marks one that opened but matches no row.
    if (f.row >= 0) {
      const auto& row = orvik::hid::SupportedDeviceTable()[static_cast<size_t>(f.row)];
      mark = std::string(orvik::kinds::ToString(row.kind)) +
             (row.role == orvik::hid::ROLE_COMMAND ? ", command" : ", notification");
      ++supported;
    } else if (!f.opened) {
      mark = "? (cannot open)";
    }
    // Each buffer holds four hex digits plus the terminator, and keeps "?" when the values were
    // never read.
    char page[8] = "?", usage[8] = "?";
    if (f.opened) {
      std::snprintf(page, sizeof page, "%04x", f.usagePage);
      std::snprintf(usage, sizeof usage, "%04x", f.usage);
    }
    std::printf("%04x %04x %02x  %02x  %-6s %-6s %-30s %s\n", f.vendorId, f.productId,
                f.interfaceNumber, f.collectionNumber, page, usage, mark.c_str(), f.path.c_str());
  }
  std::printf("%zu HID interfaces, %d supported.\n", all.size(), supported);
  return 0;
}

// Each row starts with the offset of its first byte in three hex digits, and the last row may be
// short: 40 bytes at 17 per row print rows 000, 011 and 022 with 17, 17 and 6 bytes.
void PrintHexRows(const char* title, const uint8_t* bytes, size_t count, size_t perRow) {
  std::printf("%s (%zu bytes):\n", title, count);
  for (size_t i = 0; i < count; i += perRow) {
    std::printf("  %03zx:", i);
    for (size_t k = i; k < i + perRow && k < count; ++k) std::printf(" %02x", bytes[k]);
    std::printf("\n");
  }
}

// Exit code 2 keeps channel errors apart from code 1, which means nothing suitable was found or
// opened.
int Fail(const char* step, int result) {
  std::printf("%s failed: channel result %d\n", step, result);
  return 2;
}

int ReadTables() {
  std::vector<InterfaceFacts> all;
  if (!Survey(&all)) {
    std::printf("Cannot list the HID interfaces of this machine.\n");
    return 1;
  }
  const InterfaceFacts* target = nullptr;
  for (const auto& f : all) {
    if (f.row < 0) continue;
    const auto& row = orvik::hid::SupportedDeviceTable()[static_cast<size_t>(f.row)];
    // Only the command collection of a keyboard is taken, the first in survey order; a
    // notification collection of the same keyboard is passed over.
    if (row.kind == orvik::hid::DeviceKind::Keyboard && row.role == orvik::hid::ROLE_COMMAND) {
      target = &f;
      break;
    }
  }
  if (!target) {
    std::printf("No supported keyboard found.\n");
    return 1;
  }
  std::printf("Keyboard %04x:%04x at %s\n", target->vendorId, target->productId,
              target->path.c_str());

  // The tables are read by the keyboard's own driver, as the program reads
  // them at connection.
  orvik::devices::CCorvaneKeyboardDevice keyboard;
  CDeviceComm& comm = keyboard.Comm();
  if (!comm.Open(target->path, false)) {
    std::printf("Cannot open the keyboard's command collection (permissions?).\n");
    return 1;
  }
  std::printf("firmware version %04x\n", comm.Hid().Attributes().versionNumber);
  // The getters below are read only after this call returns COMM_OK.
  const int r = keyboard.ReadDeviceTables();
  if (r != orvik::hid::COMM_OK) return Fail("reading the tables", r);
  const orvik::hid::DeviceInfo info = keyboard.GetDeviceInfoRecord();
  const unsigned keyCount = info.KeyCount();
  // The device information record is printed as hex rows of 17 bytes each.
  PrintHexRows("device information", info.bytes.data(), info.bytes.size(), 17);
  std::printf("key positions: %u\n", keyCount);
  const auto keyMap = keyboard.GetKeyBlock();
  const auto ledMap = keyboard.GetLedSlots();

  // Which of the program's key indexes the program maps to each position:
  // the key map built as the program builds it (a factory assignment that
  // several keys share maps them all to its first position).
  std::vector<std::vector<int>> keysAt(keyCount);
  for (const auto& [key, position] : keyboard.GetKeyToPosition()) {
    if (position >= 0 && static_cast<unsigned>(position) < keyCount) {
      keysAt[static_cast<size_t>(position)].push_back(key);
    }
  }
  std::printf("key map: position: type p1 p2 -> key index, LED slot\n");
  for (unsigned p = 0; p < keyCount; ++p) {
    // The key map holds three bytes per position, so position 4 shows bytes 12, 13 and 14.
    std::printf("  %3u: %02x %02x %02x -> ", p, keyMap[p * 3], keyMap[p * 3 + 1],
                keyMap[p * 3 + 2]);
    const std::vector<int>& keys = keysAt[p];
    if (keys.empty()) {
      std::printf("no key");
    } else {
      std::printf("key%s", keys.size() > 1 ? "s" : "");
      for (size_t k = 0; k < keys.size(); ++k) std::printf("%s %3d", k ? "," : "", keys[k]);
    }
    // The LED map is indexed by the same position as the key map.
    std::printf(", LED %u\n", ledMap[p]);
  }
  keyboard.Shutdown();
  return 0;
}

}  // namespace

// Exit codes: 64 for usage errors, 1 when nothing could be listed, found or opened, 2 for a failed
// channel read, 0 otherwise.
int main(int argc, char** argv) {
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 64;
  if (options->debug) orvik::platform::EnableAllDebugLogs(true);

  std::unique_ptr<orvik::sim::VirtualHidBus> bus;
  std::unique_ptr<orvik::sim::EmulatedKeyboard> keyboard;
  // The keyboard is plugged into the bus and the bus becomes the current HID platform before any
  // listing, so Survey and the keyboard driver talk to the emulated device instead of real
  // hardware.
  if (options->simulate) {
    bus = std::make_unique<orvik::sim::VirtualHidBus>();
    bus->SetUsbTiming(options->usbTiming);
    keyboard = std::make_unique<orvik::sim::EmulatedKeyboard>(
        *bus, orvik::hid::KEYBOARD_VID_B, orvik::hid::KEYBOARD_PID_B1, 0x0104);
    keyboard->Plug();
    orvik::platform::SetCurrentHidPlatform(bus.get());
    for (const auto& fault : options->faults) keyboard->AddFault(fault);
  } else if (options->usbTiming || !options->faults.empty()) {
    std::fprintf(stderr, "orvik-probe: --usb-timing and --sim-fault need --simulate\n");
    return 64;
  }

  int rc = 0;
  if (options->list) rc = List();
  // The tables are read only when listing was not requested or succeeded.
  if (rc == 0 && options->readTables) rc = ReadTables();

  // The platform pointer is cleared here, before the bus and keyboard owned by the unique_ptrs are
  // destroyed at the end of main.
  orvik::platform::SetCurrentHidPlatform(nullptr);
  return rc;
}
