// Drivers for the device bar's option rows. What a kind is (ids, rows, page,
// sizes, folder) is its registration in kinds/device_kinds.h; the driver
// class is attached to the kind above this layer (ui/pages/register_pages.cpp)
// and handed in here as a factory, which this layer sets up from the tables.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "devices/corvane_usb_device.h"
#include "devices/device_tables.h"
#include "hid/supported_devices.h"
#include "kinds/device_kinds.h"
#include "platform/hid_platform.h"

namespace orvik::devices {

// Makes a kind's driver, not yet set up.
using DriverFactory = std::unique_ptr<CCorvaneUSBDevice> (*)(platform::HidPlatform* platform);

// The option row whose bar item and device index a model's device takes:
// every model of a kind takes the row of the kind's first model (every
// keyboard model the keyboard's own row). optionRow must be a row of
// DeviceOptionTable().
const DeviceOptionEntry& OwnOptionRow(size_t optionRow);

// The driver of an option row, made by factory and set up from the tables
// (counts, folder, light configuration, device index, supported-device
// row); null when the row's model has no supported row, or when factory is
// null or makes a driver of another kind. supportedRow: the row of the
// supported-device table the driver is bound by.
std::unique_ptr<CCorvaneUSBDevice> CreateDriverForOptionRow(size_t optionRow, DriverFactory factory,
                                                            platform::HidPlatform* platform,
                                                            size_t* supportedRow);

// An option row of a driven kind that gets no driver, and why: its model has
// no USB ids, its kind's HID collections are not known, or no row of the
// supported-device table names it. Such a row would never show its device,
// so the program says so at start instead of leaving it out silently.
struct RowRefusal {
  size_t optionRow;
  kinds::DeviceKind kind;
  const char* reason;
};
// The refused rows of the given kinds (those with a driver attached), in
// row order.
std::vector<RowRefusal> RefusedOptionRows(std::span<const kinds::DeviceKind> drivenKinds);

}  // namespace orvik::devices
