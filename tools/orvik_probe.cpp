// orvik-probe: lists HID interfaces and reads a keyboard's configuration
// tables, on real hardware or on an emulated keyboard.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/keyboard_key_table.h"
#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "hid/supported_devices.h"
#include "platform/debug_log.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"

namespace {

using orvik::hid::CDeviceComm;
using orvik::hid::HidDeviceInfo;

constexpr const char* kUsage =
    "usage: orvik-probe [--list] [--read-tables] [--simulate keyboard] [--usb-timing] [--debug]\n"
    "  --list              print every HID interface and mark the supported ones\n"
    "  --read-tables       read the first supported keyboard's device information,\n"
    "                      key map and LED map\n"
    "  --simulate keyboard put an emulated keyboard on a virtual bus and use that bus\n"
    "  --usb-timing        with --simulate: answer at 1 ms USB frame boundaries\n"
    "  --debug             write the debug log (every command and reply) to stderr\n";

struct Options {
  bool list = false;
  bool readTables = false;
  bool simulate = false;
  bool usbTiming = false;
  bool debug = false;
};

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
      if (i + 1 >= argc || std::strcmp(argv[i + 1], "keyboard") != 0) {
        std::fprintf(stderr, "orvik-probe: --simulate takes the device kind 'keyboard'\n");
        return std::nullopt;
      }
      ++i;
      o.simulate = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "orvik-probe: unknown option '%s'\n%s", a.c_str(), kUsage);
      return std::nullopt;
    }
  }
  if (!o.list && !o.readTables) o.list = true;
  return o;
}

const char* KindName(uint16_t kind) {
  switch (kind) {
    case orvik::hid::DK_KEYBOARD: return "keyboard";
    case orvik::hid::DK_MOUSE: return "mouse";
    case orvik::hid::DK_MOUSEPAD: return "mouse pad";
    case orvik::hid::DK_WIRELESS_MOUSE: return "wireless mouse";
    case orvik::hid::DK_HEADSET: return "headset";
    default: return "device";
  }
}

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
  HidDeviceInfo walker;
  if (!walker.EnumerateInterfaces()) return false;
  HidDeviceInfo probe;
  while (std::optional<std::string> path = walker.NextInterfacePath()) {
    InterfaceFacts f;
    f.path = *path;
    f.vendorId = HidDeviceInfo::ParseVendorId(f.path);
    f.productId = HidDeviceInfo::ParseProductId(f.path);
    f.interfaceNumber = HidDeviceInfo::ParseInterfaceNumber(f.path);
    f.collectionNumber = HidDeviceInfo::ParseCollectionNumber(f.path);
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
    if (f.row >= 0) {
      const auto& row = orvik::hid::SupportedDeviceTable()[static_cast<size_t>(f.row)];
      mark = std::string(KindName(row.kind)) +
             (row.role == orvik::hid::ROLE_COMMAND ? ", command" : ", notification");
      ++supported;
    } else if (!f.opened) {
      mark = "? (cannot open)";
    }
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

void PrintHexRows(const char* title, const uint8_t* bytes, size_t count, size_t perRow) {
  std::printf("%s (%zu bytes):\n", title, count);
  for (size_t i = 0; i < count; i += perRow) {
    std::printf("  %03zx:", i);
    for (size_t k = i; k < i + perRow && k < count; ++k) std::printf(" %02x", bytes[k]);
    std::printf("\n");
  }
}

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
    if (row.kind == orvik::hid::DK_KEYBOARD && row.role == orvik::hid::ROLE_COMMAND) {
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

  CDeviceComm comm;
  if (!comm.Open(target->path, false)) {
    std::printf("Cannot open the keyboard's command collection (permissions?).\n");
    return 1;
  }
  std::printf("firmware version %04x\n", comm.Hid().Attributes().versionNumber);

  int r = comm.BeginConfig();
  if (r != orvik::hid::COMM_OK) return Fail("begin configuration", r);
  orvik::hid::DeviceInfo info;
  r = comm.GetDeviceInfo(&info);
  if (r != orvik::hid::COMM_OK) return Fail("device information", r);
  const unsigned keyCount = info.KeyCount();
  PrintHexRows("device information", info.bytes.data(), info.bytes.size(), 17);
  std::printf("key positions: %u\n", keyCount);
  if (comm.SetBlockSize(keyCount * 3) != 1) {
    std::printf("key count %u needs a %u-byte key block; at most 512 can be read\n", keyCount,
                keyCount * 3);
    return 2;
  }
  std::vector<uint8_t> keyMap(orvik::hid::kMaxBlockSize, 0);
  r = comm.ReadKeyMap(keyMap.data());
  if (r != orvik::hid::COMM_OK) return Fail("key map", r);
  std::vector<uint8_t> ledMap(orvik::hid::kMaxBlockSize, 0);
  r = comm.ReadLedMap(ledMap.data());
  if (r != orvik::hid::COMM_OK) return Fail("LED map", r);
  r = comm.EndConfig(1);
  if (r != orvik::hid::COMM_OK) return Fail("end configuration", r);

  // Which of the program's key indexes sits at each position, found by its
  // factory assignment.
  const auto& defaults = orvik::devices::DefaultKeyTable();
  std::printf("key map: position: type p1 p2 -> key index, LED slot\n");
  for (unsigned p = 0; p < keyCount; ++p) {
    orvik::devices::KeyAssignment a{keyMap[p * 3], keyMap[p * 3 + 1], keyMap[p * 3 + 2]};
    int key = -1;
    for (int k = 0; k < orvik::devices::kKeyboardKeyCount; ++k) {
      if (defaults[static_cast<size_t>(k)] == a) {
        key = k;
        break;
      }
    }
    std::printf("  %3u: %02x %02x %02x -> ", p, a.type, a.p1, a.p2);
    if (key >= 0) {
      std::printf("key %3d", key);
    } else {
      std::printf("unknown");
    }
    std::printf(", LED %u\n", ledMap[p]);
  }
  comm.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 64;
  if (options->debug) orvik::platform::EnableAllDebugLogs(true);

  std::unique_ptr<orvik::sim::VirtualHidBus> bus;
  std::unique_ptr<orvik::sim::EmulatedKeyboard> keyboard;
  if (options->simulate) {
    bus = std::make_unique<orvik::sim::VirtualHidBus>();
    bus->SetUsbTiming(options->usbTiming);
    keyboard = std::make_unique<orvik::sim::EmulatedKeyboard>(
        *bus, orvik::hid::KEYBOARD_VID_B, orvik::hid::KEYBOARD_PID_B1, 0x0104);
    keyboard->Plug();
    orvik::platform::SetCurrentHidPlatform(bus.get());
  } else if (options->usbTiming) {
    std::fprintf(stderr, "orvik-probe: --usb-timing needs --simulate\n");
    return 64;
  }

  int rc = 0;
  if (options->list) rc = List();
  if (rc == 0 && options->readTables) rc = ReadTables();

  orvik::platform::SetCurrentHidPlatform(nullptr);
  return rc;
}
