// The interfaces the program can drive: one row per HID collection of every
// supported model (its command collection and its notification collection).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvik::hid {

// The kinds of device, by the numbers the tables, the device link and the
// companion programs use.
enum class DeviceKind : uint16_t {
  None = 0,
  Keyboard = 1,
  Mouse = 2,           // mouse on its cable
  MousePad = 3,
  WirelessMouse = 6,   // the same mouse through its wireless receiver
  Headset = 7,
};

// The kind of the device object a row belongs to: a mouse reached through
// its receiver is the same mouse.
constexpr DeviceKind ObjectKind(DeviceKind kind) {
  return kind == DeviceKind::WirelessMouse ? DeviceKind::Mouse : kind;
}
constexpr int KindNumber(DeviceKind kind) { return static_cast<int>(kind); }

inline constexpr uint16_t ROLE_COMMAND = 0;
inline constexpr uint16_t ROLE_NOTIFY = 0xFF;

struct SupportedDeviceEntry {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t interfaceNumber = 0;
  uint16_t collectionNumber = 0;
  DeviceKind kind = DeviceKind::None;
  uint16_t role = 0;
  uint16_t connected = 0;  // 1 while a present interface is bound to the slot
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  uint16_t paired = 0;        // 1 when partnerIndex names the same device by other means
  uint16_t partnerIndex = 0;
  std::string path;           // of the bound interface; empty while not connected
};

inline constexpr size_t kSupportedDeviceCount = 16;
const std::array<SupportedDeviceEntry, kSupportedDeviceCount>& SupportedDeviceTable();

// The table row an interface belongs to: same vendor, product, interface and
// collection numbers, usage page and usage. -1 when none.
int FindSupportedRow(uint16_t vendorId, uint16_t productId, uint16_t interfaceNumber,
                     uint16_t collectionNumber, uint16_t usagePage, uint16_t usage);

}  // namespace orvik::hid
