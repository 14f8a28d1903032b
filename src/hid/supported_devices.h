// The interfaces the program can drive: one row per HID collection of every
// supported model (its command collection and its notification collection).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvik::hid {

enum DeviceKind : uint16_t {
  DK_KEYBOARD = 1,
  DK_MOUSE = 2,           // mouse on its cable
  DK_MOUSEPAD = 3,
  DK_WIRELESS_MOUSE = 6,  // the same mouse through its wireless receiver
  DK_HEADSET = 7,
};

inline constexpr uint16_t ROLE_COMMAND = 0;
inline constexpr uint16_t ROLE_NOTIFY = 0xFF;

struct SupportedDeviceEntry {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t interfaceNumber = 0;
  uint16_t collectionNumber = 0;
  uint16_t kind = 0;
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
