#include "devices/device_registry.h"

#include "devices/corvane_keyboard_device.h"

namespace orvik::devices {
namespace {

std::unique_ptr<CCorvaneUSBDevice> CreateKeyboard(platform::HidPlatform* platform) {
  return std::make_unique<CCorvaneKeyboardDevice>(platform);
}

}  // namespace

const std::array<DeviceKindRegistration, kDevicePageRows>& DeviceKindRegistrations() {
  static const std::array<DeviceKindRegistration, kDevicePageRows> kKinds{{
      {hid::DeviceKind::Mouse, "mouse", 0, nullptr},
      {hid::DeviceKind::Keyboard, "keyboard", 1, &CreateKeyboard},
      {hid::DeviceKind::MousePad, "MousePad", 2, nullptr},
      {hid::DeviceKind::Headset, "HD", 3, nullptr},
  }};
  return kKinds;
}

const DeviceKindRegistration* FindRegistration(hid::DeviceKind kind) {
  kind = hid::ObjectKind(kind);
  for (const DeviceKindRegistration& r : DeviceKindRegistrations()) {
    if (r.kind == kind) return &r;
  }
  return nullptr;
}

const DeviceOptionEntry& OwnOptionRow(size_t optionRow) {
  const auto& options = DeviceOptionTable();
  const DeviceOptionEntry& option = options[optionRow];
  const DeviceKindRegistration* registration = FindRegistration(option.kind);
  if (option.kind == hid::DeviceKind::Keyboard && registration) {
    return options[registration->pageRow];
  }
  return option;
}

std::unique_ptr<CCorvaneUSBDevice> CreateDriverForOptionRow(size_t optionRow,
                                                            platform::HidPlatform* platform,
                                                            size_t* supportedRow) {
  const auto& options = DeviceOptionTable();
  if (optionRow >= options.size()) return nullptr;
  const DeviceOptionEntry& option = options[optionRow];
  // The supported-device row of this model (its command collection).
  const auto& supported = hid::SupportedDeviceTable();
  size_t found = supported.size();
  for (size_t i = 0; i < supported.size(); ++i) {
    const hid::SupportedDeviceEntry& candidate = supported[i];
    if (candidate.vendorId == option.vendorId && candidate.productId == option.productId &&
        hid::ObjectKind(candidate.kind) == option.kind && candidate.role == option.subtype) {
      found = i;
      break;
    }
  }
  if (found == supported.size()) return nullptr;
  const DeviceKindRegistration* registration = FindRegistration(option.kind);
  if (!registration || !registration->createDriver) return nullptr;
  const DevicePageEntry& page = DevicePageTable()[registration->pageRow];
  std::unique_ptr<CCorvaneUSBDevice> driver = registration->createDriver(platform);
  driver->SetKeyCount(page.keyCount);
  driver->SetLedCount(page.ledCount);
  driver->SetPowerLevel(page.powerMode);
  driver->SetDeviceFolder(registration->kindName);
  driver->SetConfigName(page.lightControlName);
  driver->SetDeviceEntry(supported[found]);
  driver->SetDeviceIndex(OwnOptionRow(optionRow).deviceTypeIndex);
  if (supportedRow) *supportedRow = found;
  return driver;
}

}  // namespace orvik::devices
