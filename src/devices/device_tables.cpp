#include "devices/device_tables.h"

#include "hid/device_ids.h"

namespace orvik::devices {
namespace {

constexpr const char* kItemLayout = "XML/CustomControlXML/DeviceOption.xml";
constexpr const char* kGroup = "tab_header_device";
constexpr const char* kPowerSwitch = "device_power_switch";

constexpr DeviceOptionEntry Row(const char* kindName, int32_t typeIndex, int32_t vid, int32_t pid,
                                hid::DeviceKind kind) {
  return {kItemLayout, kGroup, kPowerSwitch, kindName, {0, 0, 0}, typeIndex, vid, pid, kind, 0};
}

std::array<DeviceOptionEntry, kDeviceOptionRows> BuildOptionTable() {
  using hid::DeviceKind;
  std::array<DeviceOptionEntry, kDeviceOptionRows> table{{
      Row("mouse", 1, 0, 0, DeviceKind::Mouse),
      {},
      Row("MousePad", 2, hid::MOUSEPAD_VID, hid::MOUSEPAD_PID, DeviceKind::MousePad),
      Row("HD", 3, 0, 0, DeviceKind::Headset),
  }};
  // The keyboard rows come from the model table.
  for (const hid::KeyboardModel& model : hid::kKeyboardModels) {
    table[static_cast<size_t>(model.optionRow)] =
        Row("keyboard", model.deviceTypeIndex, model.vendorId, model.productId,
            DeviceKind::Keyboard);
  }
  return table;
}

}  // namespace

const std::array<DeviceOptionEntry, kDeviceOptionRows>& DeviceOptionTable() {
  static const std::array<DeviceOptionEntry, kDeviceOptionRows> kTable = BuildOptionTable();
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
    put(hid::KindNumber(row.kind));
  }
  return block;
}

}  // namespace orvik::devices
