// An emulated keyboard on a virtual bus with a command channel open on its
// vendor collection, and helpers to read what went over the wire.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::hid::testing {

inline std::string CollectionPath(platform::HidPlatform& bus, int collection) {
  HidDeviceInfo walker(&bus);
  if (!walker.EnumerateInterfaces()) return {};
  while (auto path = walker.NextInterfacePath()) {
    if (HidDeviceInfo::ParseCollectionNumber(*path) == collection) return *path;
  }
  return {};
}

class KeyboardChannelTest : public ::testing::Test {
 protected:
  KeyboardChannelTest() : keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104), comm(&bus) {
    keyboard.Plug();
    EXPECT_TRUE(comm.Open(CollectionPath(bus, KEYBOARD_COMMAND_COLLECTION), false));
    bus.SetWireLogEnabled(true);
    bus.ClearWireLog();
  }

  // Command reports the host wrote, in order.
  std::vector<std::vector<uint8_t>> Sent() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : bus.WireLog()) {
      if (r.direction == sim::WireRecord::Direction::Out) out.push_back(r.bytes);
    }
    return out;
  }

  sim::VirtualHidBus bus;
  sim::EmulatedKeyboard keyboard;
  CDeviceComm comm;
};

}  // namespace orvik::hid::testing
