// The device bar's two tables: one option row per device model (its bar
// item) and one page row per device kind (its page and sizes), both made
// from the kinds' registrations (kinds/device_kinds.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hid/supported_devices.h"

namespace orvik::devices {

struct DeviceOptionEntry {
  const char* itemLayout;       // "XML/CustomControlXML/DeviceOption.xml"
  const char* selectGroup;      // "tab_header_device"
  const char* powerSwitchName;  // "device_power_switch"
  const char* kindName;         // "mouse", "keyboard", "MousePad", "HD"
  int32_t reserved[3];
  int32_t deviceTypeIndex;
  int32_t vendorId;
  int32_t productId;
  hid::DeviceKind kind;
  int32_t subtype;  // icon variant; also the role looked up in the supported-device table
};

struct DevicePageEntry {
  int32_t ledCount;
  int32_t keyCount;
  int32_t powerMode;  // non-zero: power indicator and its 5-second poll
  int32_t logoLed;
  const char* pageLayout;
  const char* lightControlName;
};

inline constexpr size_t kDeviceOptionRows = kinds::kOptionRowCount;
inline constexpr size_t kDevicePageRows = kinds::kPageRowCount;

const std::array<DeviceOptionEntry, kDeviceOptionRows>& DeviceOptionTable();
// Rows in the order of the registrations: mouse, keyboard, mouse pad, headset.
const std::array<DevicePageEntry, kDevicePageRows>& DevicePageTable();

// The block a companion program asks for: 1024 bytes of little-endian 32-bit
// integers, zero-filled: the version 2, 3, 0, 2, the number of option rows,
// then vendor id, product id and kind of every row.
std::array<uint8_t, 1024> BuildDeviceReport();

}  // namespace orvik::devices
