// The device kinds the program drives: one registration per kind. Adding a
// kind means a driver (devices/), a page (ui/pages/, registered by its
// layout's root tag), an emulated device (sim/) and one entry here; the
// bar item, the arrival and removal handling and the page's creation follow
// from it.
#pragma once

#include <array>
#include <memory>

#include "devices/corvane_usb_device.h"
#include "devices/device_tables.h"
#include "hid/supported_devices.h"
#include "platform/hid_platform.h"

namespace orvik::devices {

struct DeviceKindRegistration {
  hid::DeviceKind kind;
  // The option rows' kind name; also the device's data folder.
  const char* kindName;
  // Its row of DevicePageTable(): page layout, key and LED counts, power
  // indicator, light configuration.
  size_t pageRow;
  // The kind's driver; null while the program has no driver for the kind
  // (its option rows then create nothing).
  std::unique_ptr<CCorvaneUSBDevice> (*createDriver)(platform::HidPlatform* platform);
};

// Every kind, in the order of the page table.
const std::array<DeviceKindRegistration, kDevicePageRows>& DeviceKindRegistrations();
// The registration of a kind (a mouse through its receiver is a mouse); null
// when none.
const DeviceKindRegistration* FindRegistration(hid::DeviceKind kind);

// The option row whose bar item and device index a model's device takes:
// every keyboard model takes the keyboard's own row; other kinds their own.
// optionRow must be a row of DeviceOptionTable().
const DeviceOptionEntry& OwnOptionRow(size_t optionRow);

// A driver for an option row of the device bar, set up from the tables
// (counts, folder, light configuration, device index, supported-device
// row); null when the row's model is not supported or its kind has no
// driver. supportedRow: the row of the supported-device table the driver is
// bound by.
std::unique_ptr<CCorvaneUSBDevice> CreateDriverForOptionRow(size_t optionRow,
                                                            platform::HidPlatform* platform,
                                                            size_t* supportedRow);

}  // namespace orvik::devices
