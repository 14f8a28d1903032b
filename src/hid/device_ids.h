// USB identifiers of the supported keyboard models. The supported-device
// table and the device bar's option table both name these pairs; edit them
// here only.
#pragma once

#include <array>
#include <cstdint>

namespace orvik::hid {

inline constexpr uint16_t KEYBOARD_VID_A = 0x3A7E;
inline constexpr uint16_t KEYBOARD_PID_A = 0x0101;
inline constexpr uint16_t KEYBOARD_VID_B = 0x3A7F;
inline constexpr uint16_t KEYBOARD_PID_B1 = 0x4010;
// The seven B models have consecutive product ids three apart.
inline constexpr uint16_t KeyboardPidB(int n) {  // n = 1..7
  return static_cast<uint16_t>(KEYBOARD_PID_B1 + 3 * (n - 1));
}
inline constexpr uint16_t KEYBOARD_PID_B2 = KeyboardPidB(2);
inline constexpr uint16_t KEYBOARD_PID_B3 = KeyboardPidB(3);
inline constexpr uint16_t KEYBOARD_PID_B4 = KeyboardPidB(4);
inline constexpr uint16_t KEYBOARD_PID_B5 = KeyboardPidB(5);
inline constexpr uint16_t KEYBOARD_PID_B6 = KeyboardPidB(6);
inline constexpr uint16_t KEYBOARD_PID_B7 = KeyboardPidB(7);

// Every keyboard model, in the order of the supported-device table: the one
// table a new model is added to. optionRow is the model's row of the device
// bar's option table; layout the on-screen keyboard it shows (-1: the
// current one).
struct KeyboardModel {
  const char* name;  // as --simulate keyboard:<name> spells it
  uint16_t vendorId;
  uint16_t productId;
  int32_t deviceTypeIndex;
  int optionRow;
  int layout;
};
inline constexpr std::array<KeyboardModel, 8> kKeyboardModels{{
    {"a", KEYBOARD_VID_A, KEYBOARD_PID_A, 0, 1, -1},
    {"b1", KEYBOARD_VID_B, KEYBOARD_PID_B1, 4, 4, 0},
    {"b2", KEYBOARD_VID_B, KEYBOARD_PID_B2, 5, 5, 0},
    {"b3", KEYBOARD_VID_B, KEYBOARD_PID_B3, 5, 6, 1},
    {"b4", KEYBOARD_VID_B, KEYBOARD_PID_B4, 6, 7, 2},
    {"b5", KEYBOARD_VID_B, KEYBOARD_PID_B5, 7, 8, 3},
    {"b6", KEYBOARD_VID_B, KEYBOARD_PID_B6, 8, 9, 5},
    {"b7", KEYBOARD_VID_B, KEYBOARD_PID_B7, 9, 10, 4},
}};
// The model with that vendor and product id; null when none.
constexpr const KeyboardModel* FindKeyboardModel(uint16_t vendorId, uint16_t productId) {
  for (const KeyboardModel& m : kKeyboardModels) {
    if (m.vendorId == vendorId && m.productId == productId) return &m;
  }
  return nullptr;
}

// The mouse pad shares the first keyboard's vendor id.
inline constexpr uint16_t MOUSEPAD_VID = KEYBOARD_VID_A;
inline constexpr uint16_t MOUSEPAD_PID = 0x0202;

// The keyboards' HID layout: both collections live on USB interface 1.
inline constexpr uint16_t KEYBOARD_INTERFACE = 1;
inline constexpr uint16_t KEYBOARD_COMMAND_COLLECTION = 4;
inline constexpr uint16_t KEYBOARD_NOTIFY_COLLECTION = 3;
inline constexpr uint16_t VENDOR_USAGE_PAGE = 0xFF1C;
inline constexpr uint16_t VENDOR_USAGE = 0x92;
inline constexpr uint16_t CONSUMER_USAGE_PAGE = 0x000C;
inline constexpr uint16_t CONSUMER_USAGE = 0x0001;

}  // namespace orvik::hid
