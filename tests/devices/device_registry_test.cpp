// The tables made from the kinds' registrations, which option rows of the
// device bar get a driver, how the driver is set up from the tables, and
// which rows of a driven kind are refused.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "devices/corvane_keyboard_device.h"
#include "devices/device_registry.h"
#include "devices/device_tables.h"
#include "hid/device_ids.h"
#include "hid/supported_devices.h"
#include "kinds/device_kinds.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::devices {
namespace {

std::unique_ptr<CCorvaneUSBDevice> MakeKeyboard(platform::HidPlatform* platform) {
  return std::make_unique<CCorvaneKeyboardDevice>(platform);
}

TEST(DeviceRegistry, EveryKeyboardModelGetsAKeyboardDriverAndNoOtherRowADriver) {
  sim::VirtualHidBus bus;  // no driver may reach a real device
  const auto& options = DeviceOptionTable();
  int drivers = 0;
  for (size_t row = 0; row < options.size(); ++row) {
    SCOPED_TRACE(row);
    size_t supportedRow = 99;
    // The keyboard's factory for every row: only the keyboard rows name a
    // supported model.
    std::unique_ptr<CCorvaneUSBDevice> driver =
        CreateDriverForOptionRow(row, &MakeKeyboard, &bus, &supportedRow);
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
  EXPECT_EQ(CreateDriverForOptionRow(options.size(), &MakeKeyboard, &bus, nullptr), nullptr);
  EXPECT_EQ(CreateDriverForOptionRow(1, nullptr, &bus, nullptr), nullptr);
}

TEST(DeviceRegistry, AWirelessMouseIsRegisteredAsAMouse) {
  const kinds::KindRegistration* mouse = kinds::FindKind(hid::DeviceKind::WirelessMouse);
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->kind, hid::DeviceKind::Mouse);
  for (auto kind : {hid::DeviceKind::None, hid::DeviceKind::OtherHeadset, hid::DeviceKind::Hub,
                    static_cast<hid::DeviceKind>(8)}) {
    EXPECT_EQ(kinds::FindKind(kind), nullptr) << kinds::KindNumber(kind);
  }
  // Each registration has its own page row.
  for (const kinds::KindRegistration* r : kinds::kDeviceKinds) {
    EXPECT_LT(kinds::PageRowOf(*r), DevicePageTable().size());
    EXPECT_EQ(kinds::FindKind(r->kind), r);
  }
}

// The tables the registrations make are the device bar's tables as they
// always were: the device report carries the option rows to companion
// programs, so their order and values are part of the link.
TEST(DeviceTables, OptionAndPageRowsAreMadeFromTheRegistrations) {
  struct OptionCase {
    const char* kindName;
    int32_t typeIndex;
    int32_t vendorId;
    int32_t productId;
    int kind;
  };
  const OptionCase options[] = {
      {"mouse", 1, 0, 0, 2},
      {"keyboard", 0, hid::KEYBOARD_VID_A, hid::KEYBOARD_PID_A, 1},
      {"MousePad", 2, hid::MOUSEPAD_VID, hid::MOUSEPAD_PID, 3},
      {"HD", 3, 0, 0, 7},
      {"keyboard", 4, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 1},
      {"keyboard", 5, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B2, 1},
      {"keyboard", 5, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B3, 1},
      {"keyboard", 6, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B4, 1},
      {"keyboard", 7, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B5, 1},
      {"keyboard", 8, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B6, 1},
      {"keyboard", 9, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B7, 1},
  };
  ASSERT_EQ(DeviceOptionTable().size(), std::size(options));
  for (size_t row = 0; row < std::size(options); ++row) {
    SCOPED_TRACE(row);
    const DeviceOptionEntry& got = DeviceOptionTable()[row];
    EXPECT_STREQ(got.itemLayout, "XML/CustomControlXML/DeviceOption.xml");
    EXPECT_STREQ(got.selectGroup, "tab_header_device");
    EXPECT_STREQ(got.powerSwitchName, "device_power_switch");
    EXPECT_STREQ(got.kindName, options[row].kindName);
    EXPECT_EQ(got.deviceTypeIndex, options[row].typeIndex);
    EXPECT_EQ(got.vendorId, options[row].vendorId);
    EXPECT_EQ(got.productId, options[row].productId);
    EXPECT_EQ(hid::KindNumber(got.kind), options[row].kind);
    EXPECT_EQ(got.subtype, 0);
  }

  struct PageCase {
    int32_t ledCount;
    int32_t keyCount;
    const char* layout;
  };
  const PageCase pages[] = {
      {6, 7, "XML/DeviceXml/mousedevice.xml"},
      {126, 126, "XML/DeviceXml/keyboarddevice.xml"},
      {15, 0, "XML/DeviceXml/mousepaddevice.xml"},
      {13, 0, "XML/DeviceXml/de6533device.xml"},
  };
  ASSERT_EQ(DevicePageTable().size(), std::size(pages));
  for (size_t row = 0; row < std::size(pages); ++row) {
    SCOPED_TRACE(row);
    const DevicePageEntry& got = DevicePageTable()[row];
    EXPECT_EQ(got.ledCount, pages[row].ledCount);
    EXPECT_EQ(got.keyCount, pages[row].keyCount);
    EXPECT_EQ(got.powerMode, 0);
    EXPECT_EQ(got.logoLed, -1);
    EXPECT_STREQ(got.pageLayout, pages[row].layout);
    EXPECT_STREQ(got.lightControlName, "velto_light");
  }
}

// Every keyboard model shows its command collection, then its notification
// collection; no other kind has rows yet.
TEST(DeviceTables, SupportedRowsAreTheKeyboardModelsInPairs) {
  const auto& table = hid::SupportedDeviceTable();
  ASSERT_EQ(table.size(), 2 * hid::kKeyboardModels.size());
  for (size_t row = 0; row < table.size(); ++row) {
    SCOPED_TRACE(row);
    const hid::SupportedDeviceEntry& entry = table[row];
    const hid::KeyboardModel& model = hid::kKeyboardModels[row / 2];
    const bool command = row % 2 == 0;
    EXPECT_EQ(entry.vendorId, model.vendorId);
    EXPECT_EQ(entry.productId, model.productId);
    EXPECT_EQ(entry.kind, hid::DeviceKind::Keyboard);
    EXPECT_EQ(entry.interfaceNumber, hid::KEYBOARD_INTERFACE);
    EXPECT_EQ(entry.role, command ? hid::ROLE_COMMAND : hid::ROLE_NOTIFY);
    EXPECT_EQ(entry.collectionNumber,
              command ? hid::KEYBOARD_COMMAND_COLLECTION : hid::KEYBOARD_NOTIFY_COLLECTION);
    EXPECT_EQ(entry.usagePage, command ? hid::VENDOR_USAGE_PAGE : hid::CONSUMER_USAGE_PAGE);
    EXPECT_EQ(entry.usage, command ? hid::VENDOR_USAGE : hid::CONSUMER_USAGE);
    EXPECT_EQ(entry.paired, 0);
    EXPECT_EQ(entry.partnerIndex, 0);
    EXPECT_EQ(entry.connected, 0);
    EXPECT_TRUE(entry.path.empty());
  }
}

// A row of a driven kind that can never bind a device is refused with its
// reason, so that a kind is never silently absent from the bar.
TEST(DeviceRegistry, RowsOfADrivenKindThatCannotBindAreRefused) {
  using hid::DeviceKind;
  struct Case {
    const char* what;
    std::vector<DeviceKind> driven;
    std::vector<size_t> refusedRows;
  };
  const Case cases[] = {
      {"the keyboard as driven today", {DeviceKind::Keyboard}, {}},
      {"a mouse whose row has ids 0, 0", {DeviceKind::Mouse}, {0}},
      {"the same mouse named by its receiver's kind", {DeviceKind::WirelessMouse}, {0}},
      {"a pad whose collections are not known", {DeviceKind::MousePad}, {2}},
      {"every kind", {DeviceKind::Mouse, DeviceKind::Keyboard, DeviceKind::MousePad, DeviceKind::Headset},
       {0, 2, 3}},
      {"nothing driven", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<size_t> rows;
    for (const RowRefusal& refusal : RefusedOptionRows(c.driven)) {
      rows.push_back(refusal.optionRow);
      EXPECT_EQ(refusal.kind, DeviceOptionTable()[refusal.optionRow].kind);
      ASSERT_NE(refusal.reason, nullptr);
      EXPECT_NE(std::string(refusal.reason), "");
    }
    EXPECT_EQ(rows, c.refusedRows);
  }
  EXPECT_NE(std::string(RefusedOptionRows(std::vector{DeviceKind::Mouse})[0].reason).find("0, 0"),
            std::string::npos);
}

}  // namespace
}  // namespace orvik::devices
