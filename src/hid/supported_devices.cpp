/*
 * Builds the fixed table of HID collections the program can drive, and finds an interface's row in
 * it. SupportedRowsOf turns the kind registrations into rows, two per model through AddModel, and
 * links receiver rows to model rows by table index. SupportedDeviceTable runs it once over
 * kinds::kDeviceKinds into a fixed-size array, and FindSupportedRow scans that array.
 */
#include "hid/supported_devices.h"

#include <algorithm>
#include <vector>

namespace orvik::hid {
namespace {

// Every model shows two rows: the vendor command collection first, then the
// collection that carries its notifications. Returns the command row.
size_t AddModel(std::vector<SupportedDeviceEntry>& table, const kinds::HidLayout& hid,
                DeviceKind kind, const kinds::DeviceModel& model) {
  SupportedDeviceEntry command;
  command.vendorId = model.vendorId;
  command.productId = model.productId;
  command.interfaceNumber = hid.interfaceNumber;
  command.collectionNumber = hid.commandCollection;
  command.kind = kind;
  command.role = ROLE_COMMAND;
  command.usagePage = hid.commandUsagePage;
  command.usage = hid.commandUsage;

  SupportedDeviceEntry notify = command;
  notify.collectionNumber = hid.notifyCollection;
  notify.role = ROLE_NOTIFY;
  notify.usagePage = hid.notifyUsagePage;
  notify.usage = hid.notifyUsage;

  table.push_back(command);
  table.push_back(notify);
  // The index of the command row just pushed; on an empty table that is 0, with the notify row at
  // 1. Pairing stores these indices, so rows must not be reordered afterwards.
  return table.size() - 2;
}

}  // namespace

std::vector<SupportedDeviceEntry> SupportedRowsOf(
    std::span<const kinds::KindRegistration* const> registrations) {
  std::vector<SupportedDeviceEntry> table;
  std::vector<const kinds::KindRegistration*> byNumber(registrations.begin(), registrations.end());
  // The sort is stable and by kind number. The keyboard (1) therefore comes before the mouse (2),
  // although kDeviceKinds lists the mouse first.
  std::stable_sort(byNumber.begin(), byNumber.end(), [](const auto* a, const auto* b) {
    return KindNumber(a->kind) < KindNumber(b->kind);
  });
  for (const kinds::KindRegistration* r : byNumber) {
    if (!r->hid) continue;
    std::vector<size_t> cables;
    for (const kinds::DeviceModel& model : r->models) {
      // A model with ids 0, 0 adds no rows and no entry to cables. Receiver i therefore pairs with
      // the i-th model that has ids, and a receiver past their count stays unpaired.
      if (kinds::HasIds(model)) cables.push_back(AddModel(table, *r->hid, r->kind, model));
    }
    // A receiver's command row and its model's name each other as partner.
    for (size_t i = 0; i < r->receivers.size(); ++i) {
      const size_t receiver = AddModel(table, *r->hid, r->receiverKind, r->receivers[i]);
      if (i < cables.size()) {
        table[receiver].paired = 1;
        table[receiver].partnerIndex = static_cast<uint16_t>(cables[i]);
        table[cables[i]].paired = 1;
        table[cables[i]].partnerIndex = static_cast<uint16_t>(receiver);
      }
    }
  }
  return table;
}

const std::array<SupportedDeviceEntry, kSupportedDeviceCount>& SupportedDeviceTable() {
  static const auto table = [] {
    std::array<SupportedDeviceEntry, kSupportedDeviceCount> rows{};
    // With the shown registrations only the keyboard has a HID layout, so its eight models give 16
    // rows; row 2 is b1's command collection 4.
    const std::vector<SupportedDeviceEntry> made = SupportedRowsOf(kinds::kDeviceKinds);
    // Array rows past what was made stay value-initialized.
    std::copy_n(made.begin(), std::min(made.size(), rows.size()), rows.begin());
    return rows;
  }();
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
