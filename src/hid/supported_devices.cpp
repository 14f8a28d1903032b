#include "hid/supported_devices.h"

#include "hid/device_ids.h"

namespace orvik::hid {
namespace {

// Every keyboard model shows two rows: the vendor command collection first,
// then the consumer collection that carries its notifications.
void AddKeyboard(std::array<SupportedDeviceEntry, kSupportedDeviceCount>& table, size_t row,
                 uint16_t vendorId, uint16_t productId) {
  SupportedDeviceEntry command;
  command.vendorId = vendorId;
  command.productId = productId;
  command.interfaceNumber = KEYBOARD_INTERFACE;
  command.collectionNumber = KEYBOARD_COMMAND_COLLECTION;
  command.kind = DeviceKind::Keyboard;
  command.role = ROLE_COMMAND;
  command.usagePage = VENDOR_USAGE_PAGE;
  command.usage = VENDOR_USAGE;
  table[row] = command;

  SupportedDeviceEntry notify = command;
  notify.collectionNumber = KEYBOARD_NOTIFY_COLLECTION;
  notify.role = ROLE_NOTIFY;
  notify.usagePage = CONSUMER_USAGE_PAGE;
  notify.usage = CONSUMER_USAGE;
  table[row + 1] = notify;
}

std::array<SupportedDeviceEntry, kSupportedDeviceCount> BuildTable() {
  std::array<SupportedDeviceEntry, kSupportedDeviceCount> table{};
  size_t row = 0;
  for (const KeyboardModel& model : kKeyboardModels) {
    AddKeyboard(table, row, model.vendorId, model.productId);
    row += 2;
  }
  return table;
}

}  // namespace

const std::array<SupportedDeviceEntry, kSupportedDeviceCount>& SupportedDeviceTable() {
  static const auto table = BuildTable();
  return table;
}

int FindSupportedRow(uint16_t vendorId, uint16_t productId, uint16_t interfaceNumber,
                     uint16_t collectionNumber, uint16_t usagePage, uint16_t usage) {
  const auto& table = SupportedDeviceTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    if (row.vendorId == vendorId && row.productId == productId &&
        row.interfaceNumber == interfaceNumber && row.collectionNumber == collectionNumber &&
        row.usagePage == usagePage && row.usage == usage) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace orvik::hid
