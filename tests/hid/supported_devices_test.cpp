// The supported-device rows a set of registrations gives: the keyboards'
// rows first whatever the order of the registrations, and a mouse's cable
// and receiver rows paired.
#include <gtest/gtest.h>

#include <array>

#include "hid/device_ids.h"
#include "hid/supported_devices.h"
#include "kinds/device_kinds.h"

namespace orvik::hid {
namespace {

constexpr uint16_t kVid = 0x1234;
constexpr std::array<kinds::DeviceModel, 2> kCables{{
    {"", kVid, 0x0010, 1, 0, -1},
    {"", kVid, 0x0011, 1, 1, -1},
}};
constexpr std::array<kinds::DeviceModel, 1> kReceivers{{{"", kVid, 0x0020, 1, -1, -1}}};

kinds::KindRegistration Mouse() {
  kinds::KindRegistration mouse = kinds::kMouseKind;
  mouse.models = kCables;
  mouse.receivers = kReceivers;
  mouse.hid = kinds::kKeyboardHid;
  return mouse;
}

TEST(SupportedRows, AMouseShowsItsCableAndReceiverRowsPaired) {
  const kinds::KindRegistration mouse = Mouse();
  // The mouse registered first still comes after the keyboard.
  const std::array<const kinds::KindRegistration*, 2> registrations{&mouse, &kinds::kKeyboardKind};
  const std::vector<SupportedDeviceEntry> rows = SupportedRowsOf(registrations);
  const size_t keyboards = 2 * kinds::kKeyboardModels.size();
  ASSERT_EQ(rows.size(), keyboards + 6);
  for (size_t i = 0; i < keyboards; ++i) EXPECT_EQ(rows[i].kind, DeviceKind::Keyboard) << i;

  struct Expected {
    uint16_t productId;
    DeviceKind kind;
    uint16_t role;
    uint16_t paired;
    size_t partner;
  };
  const size_t cable = keyboards;
  const size_t receiver = keyboards + 4;
  const Expected expected[] = {
      {0x0010, DeviceKind::Mouse, ROLE_COMMAND, 1, receiver},
      {0x0010, DeviceKind::Mouse, ROLE_NOTIFY, 0, 0},
      {0x0011, DeviceKind::Mouse, ROLE_COMMAND, 0, 0},  // no receiver of its own
      {0x0011, DeviceKind::Mouse, ROLE_NOTIFY, 0, 0},
      {0x0020, DeviceKind::WirelessMouse, ROLE_COMMAND, 1, cable},
      {0x0020, DeviceKind::WirelessMouse, ROLE_NOTIFY, 0, 0},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const SupportedDeviceEntry& row = rows[keyboards + i];
    EXPECT_EQ(row.vendorId, kVid);
    EXPECT_EQ(row.productId, expected[i].productId);
    EXPECT_EQ(row.kind, expected[i].kind);
    EXPECT_EQ(row.role, expected[i].role);
    EXPECT_EQ(row.paired, expected[i].paired);
    EXPECT_EQ(row.partnerIndex, expected[i].partner);
    EXPECT_EQ(row.collectionNumber, row.role == ROLE_COMMAND ? KEYBOARD_COMMAND_COLLECTION
                                                             : KEYBOARD_NOTIFY_COLLECTION);
  }
}

// A model with ids 0, 0, or a kind whose collections are not known, gives no
// rows: it names no interface.
TEST(SupportedRows, RowsOnlyForModelsWithIdsOfKindsWithKnownCollections) {
  kinds::KindRegistration noIds = Mouse();
  noIds.models = kinds::kMouseModels;  // 0, 0
  noIds.receivers = {};
  kinds::KindRegistration noCollections = Mouse();
  noCollections.hid = std::nullopt;
  for (const kinds::KindRegistration* r : {&noIds, &noCollections}) {
    const std::array<const kinds::KindRegistration*, 1> one{r};
    EXPECT_TRUE(SupportedRowsOf(one).empty());
    EXPECT_EQ(kinds::SupportedRowsOf(*r), 0u);
  }
  const kinds::KindRegistration mouse = Mouse();
  EXPECT_EQ(kinds::SupportedRowsOf(mouse), 6u);
}

}  // namespace
}  // namespace orvik::hid
