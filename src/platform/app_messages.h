// Message numbers of the main window, in one place. Fixed numbers are shared
// by discovery, the device drivers, the pages and the windows; registered
// names get a number at run time (RegisterWindowMessage), the same for the
// same name. The registered names of the link messages exchanged with other
// programs are in platform/app_link.h; the product title names the wake-up
// message.
#pragma once

#include <cstdint>

namespace orvik {

inline constexpr uint32_t MSG_TRAY_ICON = 1025;        // lParam 514 left up, 517 right up
inline constexpr uint32_t MSG_HOOK_SWITCH = 1054;      // wParam 1 install, 0 remove
inline constexpr uint32_t MSG_MENU_CHOSEN = 1145;      // a menu item was chosen
inline constexpr uint32_t MSG_SHOW_PROGRESS = 3072;    // show "setting_progress"
inline constexpr uint32_t MSG_LANGUAGE_CHANGED = 3089;
inline constexpr uint32_t MSG_DEVICE_ARRIVAL = 3090;   // wParam slot (discovery, sent)
inline constexpr uint32_t MSG_DEVICE_REMOVAL = 3091;   // wParam slot (discovery, sent)
inline constexpr uint32_t MSG_OPEN_SETTINGS = 3093;
inline constexpr uint32_t MSG_UPDATE_BADGE_OFF = 3094;
inline constexpr uint32_t MSG_PROFILE_READ = 3328;     // a device read its active profile
inline constexpr uint32_t MSG_POWER_STATUS = 3329;     // wParam charge level; not handled
inline constexpr uint32_t MSG_FIRMWARE_VERSION = 3331; // wParam product id, lParam version
inline constexpr uint32_t MSG_FILE_PROBLEM = 3332;     // a device met a settings file it
                                                       // cannot read or save (posted)
// A driver's worker finished something the page shows or the window acts
// on: wParam the device's index, lParam a DeviceEvent and its value
// (EncodeDeviceEvent in devices/device_host.h). Posted.
inline constexpr uint32_t MSG_DEVICE_EVENT = 3336;
// wParam 1: a supported device is present but the system does not let us
// open it (its node's permissions); 0: no longer (discovery, posted).
inline constexpr uint32_t MSG_DEVICE_ACCESS = 3337;
// To the main window from the settings window, before and after a keyboard's
// firmware updater runs: wParam the device's index, lParam 1 to close the
// device's channel (the updater talks to the keyboard alone), 0 to open it
// again. Sent on the UI thread; returns 1 when done.
inline constexpr uint32_t MSG_RELEASE_DEVICE = 3338;
// To the settings window: a progress report of the update in progress
// (another program's forward message, or our own download), with the
// forward message's values: wParam 1 the current row finished, 2 or 3 it
// failed, 4 progress in percent in lParam. Posted.
inline constexpr uint32_t MSG_LINK_FORWARD = 3339;

// Timers of a device's bar item (see ui/panels/device_option.h).
inline constexpr uint32_t TIMER_FRAME = 1000;
inline constexpr uint32_t TIMER_CONNECT = 1001;
inline constexpr uint32_t TIMER_SYNC = 1002;
inline constexpr uint32_t TIMER_POWER = 1005;

// Main-window timers.
inline constexpr int TIMER_DPI_LAYOUT = 1011;
inline constexpr int TIMER_TRAY_MENU = 1032;
inline constexpr int TIMER_PROFILE_SWITCH = 1055;

}  // namespace orvik
