// The registration of device kinds: which option rows of the device bar get
// a driver, and how the driver is set up from the tables.
#include <gtest/gtest.h>

#include "devices/corvane_keyboard_device.h"
#include "devices/device_registry.h"
#include "devices/device_tables.h"
#include "hid/device_ids.h"
#include "hid/supported_devices.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::devices {
namespace {

TEST(DeviceRegistry, EveryKeyboardModelGetsAKeyboardDriverAndNoOtherRowADriver) {
  sim::VirtualHidBus bus;  // no driver may reach a real device
  const auto& options = DeviceOptionTable();
  int drivers = 0;
  for (size_t row = 0; row < options.size(); ++row) {
    SCOPED_TRACE(row);
    size_t supportedRow = 99;
    std::unique_ptr<CCorvaneUSBDevice> driver = CreateDriverForOptionRow(row, &bus, &supportedRow);
    if (options[row].kind != hid::DeviceKind::Keyboard) {
      // The mouse, pad and headset rows name no supported model yet.
      EXPECT_EQ(driver, nullptr);
      continue;
    }
    ASSERT_NE(driver, nullptr);
    ++drivers;
    EXPECT_NE(dynamic_cast<CCorvaneKeyboardDevice*>(driver.get()), nullptr);
    EXPECT_EQ(driver->GetKind(), hid::DeviceKind::Keyboard);
    // Bound by the model's command collection.
    const hid::SupportedDeviceEntry& entry = hid::SupportedDeviceTable()[supportedRow];
    EXPECT_EQ(driver->GetDeviceEntry().productId, options[row].productId);
    EXPECT_EQ(entry.productId, options[row].productId);
    EXPECT_EQ(entry.role, hid::ROLE_COMMAND);
    // Every model takes the keyboard's own option and page rows.
    EXPECT_EQ(driver->GetDeviceIndex(), options[1].deviceTypeIndex);
    EXPECT_EQ(driver->GetKeyCount(), DevicePageTable()[1].keyCount);
    EXPECT_EQ(driver->GetLedCount(), DevicePageTable()[1].ledCount);
    EXPECT_EQ(driver->GetDeviceFolder(), "keyboard");
    EXPECT_EQ(driver->GetConfigName(), "velto_light");
    EXPECT_FALSE(driver->IsChannelOpen());
  }
  EXPECT_EQ(drivers, static_cast<int>(hid::kKeyboardModels.size()));
  EXPECT_EQ(CreateDriverForOptionRow(options.size(), &bus, nullptr), nullptr);
}

TEST(DeviceRegistry, AWirelessMouseIsRegisteredAsAMouse) {
  const DeviceKindRegistration* mouse = FindRegistration(hid::DeviceKind::WirelessMouse);
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->kind, hid::DeviceKind::Mouse);
  EXPECT_EQ(FindRegistration(hid::DeviceKind::None), nullptr);
  // Each registration points at its own page row.
  for (const DeviceKindRegistration& r : DeviceKindRegistrations()) {
    EXPECT_LT(r.pageRow, DevicePageTable().size());
    EXPECT_EQ(FindRegistration(r.kind), &r);
  }
}

}  // namespace
}  // namespace orvik::devices
