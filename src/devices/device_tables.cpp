#include "devices/device_tables.h"

#include "hid/device_ids.h"

namespace orvik::devices {
namespace {

constexpr const char* kItemLayout = "XML/CustomControlXML/DeviceOption.xml";
constexpr const char* kGroup = "tab_header_device";
constexpr const char* kPowerSwitch = "device_power_switch";

constexpr DeviceOptionEntry Row(const char* kindName, int32_t typeIndex, int32_t vid, int32_t pid,
                                int32_t kind) {
  return {kItemLayout, kGroup, kPowerSwitch, kindName, {0, 0, 0}, typeIndex, vid, pid, kind, 0};
}

}  // namespace

const std::array<DeviceOptionEntry, kDeviceOptionRows>& DeviceOptionTable() {
  using namespace hid;
  static constexpr std::array<DeviceOptionEntry, kDeviceOptionRows> kTable{{
      Row("mouse", 1, 0, 0, 2),
      Row("keyboard", 0, KEYBOARD_VID_A, KEYBOARD_PID_A, 1),
      Row("MousePad", 2, MOUSEPAD_VID, MOUSEPAD_PID, 3),
      Row("HD", 3, 0, 0, 7),
      Row("keyboard", 4, KEYBOARD_VID_B, KEYBOARD_PID_B1, 1),
      Row("keyboard", 5, KEYBOARD_VID_B, KEYBOARD_PID_B2, 1),
      Row("keyboard", 5, KEYBOARD_VID_B, KEYBOARD_PID_B3, 1),
      Row("keyboard", 6, KEYBOARD_VID_B, KEYBOARD_PID_B4, 1),
      Row("keyboard", 7, KEYBOARD_VID_B, KEYBOARD_PID_B5, 1),
      Row("keyboard", 8, KEYBOARD_VID_B, KEYBOARD_PID_B6, 1),
      Row("keyboard", 9, KEYBOARD_VID_B, KEYBOARD_PID_B7, 1),
  }};
  return kTable;
}

const std::array<DevicePageEntry, kDevicePageRows>& DevicePageTable() {
  static constexpr std::array<DevicePageEntry, kDevicePageRows> kTable{{
      {6, 7, 0, -1, "XML/DeviceXml/mousedevice.xml", "velto_light"},
      {126, 126, 0, -1, "XML/DeviceXml/keyboarddevice.xml", "velto_light"},
      {15, 0, 0, -1, "XML/DeviceXml/mousepaddevice.xml", "velto_light"},
      {13, 0, 0, -1, "XML/DeviceXml/de6533device.xml", "velto_light"},
  }};
  return kTable;
}

std::array<uint8_t, 1024> BuildDeviceReport() {
  std::array<uint8_t, 1024> block{};
  size_t next = 0;
  auto put = [&](int32_t value) {
    if (next + 4 > block.size()) return;
    const auto v = static_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) block[next++] = static_cast<uint8_t>(v >> (8 * b));
  };
  for (int32_t v : {2, 3, 0, 2}) put(v);
  const auto& table = DeviceOptionTable();
  put(static_cast<int32_t>(table.size()));
  for (const auto& row : table) {
    put(row.vendorId);
    put(row.productId);
    put(row.kind);
  }
  return block;
}

}  // namespace orvik::devices
