// The interfaces the program can drive: one row per HID collection of every
// supported model (its command collection and its notification collection),
// made from the kinds' registrations.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kinds/device_kinds.h"

namespace orvik::hid {

// The kinds of device (kinds/device_kinds.h), as the HID layer names them.
using kinds::DeviceKind;
using kinds::KindNumber;
using kinds::ObjectKind;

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

inline constexpr size_t kSupportedDeviceCount = kinds::kSupportedRowCount;
// The table of the program's registrations.
const std::array<SupportedDeviceEntry, kSupportedDeviceCount>& SupportedDeviceTable();
// The rows registrations give: kinds in number order (the keyboards' rows
// first, so a kind added later never moves them), per kind its models with
// ids, then its receivers; each model two rows, command collection first.
// A receiver's command row and the command row of the model of the same
// index are paired, each naming the other as partner.
std::vector<SupportedDeviceEntry> SupportedRowsOf(
    std::span<const kinds::KindRegistration* const> registrations);

// The table row an interface belongs to: same vendor, product, interface and
// collection numbers, usage page and usage. -1 when none.
int FindSupportedRow(uint16_t vendorId, uint16_t productId, uint16_t interfaceNumber,
                     uint16_t collectionNumber, uint16_t usagePage, uint16_t usage);

}  // namespace orvik::hid
