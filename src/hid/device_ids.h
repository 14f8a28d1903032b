// The USB identifiers and HID layout of the supported models, as the HID
// layer names them. They are part of each kind's registration
// (kinds/device_kinds.h); edit them there only.
#pragma once

#include "kinds/device_kinds.h"

namespace orvik::hid {

using kinds::CONSUMER_USAGE;
using kinds::CONSUMER_USAGE_PAGE;
using kinds::FindKeyboardModel;
using kinds::KEYBOARD_COMMAND_COLLECTION;
using kinds::KEYBOARD_INTERFACE;
using kinds::KEYBOARD_NOTIFY_COLLECTION;
using kinds::KEYBOARD_PID_A;
using kinds::KEYBOARD_PID_B1;
using kinds::KEYBOARD_PID_B2;
using kinds::KEYBOARD_PID_B3;
using kinds::KEYBOARD_PID_B4;
using kinds::KEYBOARD_PID_B5;
using kinds::KEYBOARD_PID_B6;
using kinds::KEYBOARD_PID_B7;
using kinds::KEYBOARD_VID_A;
using kinds::KEYBOARD_VID_B;
using kinds::KeyboardModel;
using kinds::KeyboardPidB;
using kinds::kKeyboardModels;
using kinds::MOUSEPAD_PID;
using kinds::MOUSEPAD_VID;
using kinds::VENDOR_USAGE;
using kinds::VENDOR_USAGE_PAGE;

}  // namespace orvik::hid
