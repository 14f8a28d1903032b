// What a driver needs of the program around it: a way to tell the UI thread
// that something happened, and the bar item's timers. Every call may come
// from any of the driver's threads and never waits for the UI thread.
#pragma once

#include <cstdint>

namespace orvik::devices {

// What a driver's worker tells its page and the main window, with
// MSG_DEVICE_EVENT (wParam: the device's index, lParam: EncodeDeviceEvent).
enum class DeviceEvent : uint8_t {
  Busy = 1,        // the worker started on requests; value 0
  Idle = 2,        // the worker has nothing left to do; value 0
  Connected = 3,   // first contact done: tables, profile and layout read
  Changed = 4,     // settings, profile or names changed: refresh the page
  MacrosWritten = 5,  // the profile was sent; value: the macro image's result
  PowerStatus = 6,    // a power status was read; value: charge level
  SendFailed = 7,     // a request's write failed and the request stopped there;
                      // value: the channel's result (or kSendRefused)
  ProfileWritten = 8,  // a profile file the profile panel asked for was written, or
                       // not: the outcomes wait in the driver (TakeProfileOutcomes);
                       // value: the last outcome's code
};

// The event's name in log lines ("connected", "send-failed", ...).
constexpr const char* ToString(DeviceEvent event) {
  switch (event) {
    case DeviceEvent::Busy: return "busy";
    case DeviceEvent::Idle: return "idle";
    case DeviceEvent::Connected: return "connected";
    case DeviceEvent::Changed: return "changed";
    case DeviceEvent::MacrosWritten: return "macros-written";
    case DeviceEvent::PowerStatus: return "power-status";
    case DeviceEvent::SendFailed: return "send-failed";
    case DeviceEvent::ProfileWritten: return "profile-written";
  }
  return "unknown";
}

constexpr intptr_t EncodeDeviceEvent(DeviceEvent event, int value) {
  return static_cast<intptr_t>(static_cast<uint64_t>(static_cast<int64_t>(value)) << 8) |
         static_cast<intptr_t>(event);
}
constexpr DeviceEvent DecodeDeviceEventKind(intptr_t lParam) {
  return static_cast<DeviceEvent>(lParam & 0xFF);
}
constexpr int DecodeDeviceEventValue(intptr_t lParam) { return static_cast<int>(lParam >> 8); }

class DeviceHost {
 public:
  virtual ~DeviceHost() = default;
  // A message of the main window (MSG_PROFILE_READ, MSG_FIRMWARE_VERSION,
  // MSG_FILE_PROBLEM, ...), posted.
  virtual void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // A DeviceEvent of this device, posted as MSG_DEVICE_EVENT.
  virtual void PostEvent(DeviceEvent event, int value) = 0;
  // Arms a timer of the device's bar item (TIMER_SYNC and the like).
  virtual void StartTimer(uint32_t id, uint32_t elapseMs) = 0;
};

}  // namespace orvik::devices
