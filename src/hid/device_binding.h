// Arrival and removal of a supported interface: which device object a bound
// slot belongs to, opening or closing its command channel, attaching or
// detaching its notification collection, and the switch-over of a mouse
// reached both by cable and through its wireless receiver.
//
// The device manager runs these on the UI thread (opening and closing a
// channel makes no transfer) while the discovery thread waits for the
// arrival or removal message to be handled; the main window then shows or
// hides the device's bar item as the outcome says.
//
// A paired mouse (two command rows naming each other as partners, the cable
// and the receiver) has one device object and one channel:
//
//   arrival of    partner connected?  what happens
//   cable         no                  open on the cable
//   cable         yes                 switch over: the device leaves the
//                                     receiver for the cable
//   receiver      no                  open on the receiver (wireless)
//   receiver      yes                 nothing: the cable is preferred
//   removal of the slot the device uses, partner connected: switch over to
//   the partner; partner not connected: close.
// A switch-over reopens the channel on the other slot's path (under the
// channel's ioLock), sets wireless as that slot's kind says, takes the slot
// as the device's identity and re-attaches the notification collection of
// the same vendor, product and kind when it is connected.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hid/device_comm.h"
#include "hid/discovery.h"
#include "hid/supported_devices.h"

namespace orvik::hid {

// What arrival and removal need of a device object.
class BindableDevice {
 public:
  virtual ~BindableDevice() = default;
  // The supported-device row the device is bound by (its identity).
  virtual const SupportedDeviceEntry& GetDeviceEntry() const = 0;
  virtual void SetDeviceEntry(const SupportedDeviceEntry& entry) = 0;
  virtual CDeviceComm& Comm() = 0;
  // Opens the notification collection and starts reading it; false when it
  // did not open. Detaching stops the reading and closes it.
  virtual bool AttachNotify(const std::string& path) = 0;
  virtual void DetachNotify() = 0;
  virtual bool IsNotifyAttached() const = 0;
};

enum class BindAction {
  None,           // nothing changed
  CommandOpened,  // the device's channel opened: show its bar item
  CommandClosed,  // the device's channel closed: hide its bar item
  SwitchedOver,   // the device moved to the other slot of its pair
  NotifyAttached,
  NotifyDetached,
  Failed,  // the device was found but its collection did not open
};
const char* ToString(BindAction action);

struct BindOutcome {
  BindAction action = BindAction::None;
  int device = -1;  // index into the devices given
};

// The slot has just been bound (MSG_DEVICE_ARRIVAL).
BindOutcome BindArrival(const SlotList& slots, const std::vector<BindableDevice*>& devices,
                        size_t slot);
// The slot has just been freed (MSG_DEVICE_REMOVAL); its path is already empty.
BindOutcome BindRemoval(const SlotList& slots, const std::vector<BindableDevice*>& devices,
                        size_t slot);

// The identity a device object is bound by: a row without its connection
// state and path.
bool SameIdentity(const SupportedDeviceEntry& a, const SupportedDeviceEntry& b);
// The same device model (vendor, product, kind with the wireless mouse
// counted as a mouse): what binds a notification collection to a device.
bool SameModel(const SupportedDeviceEntry& a, const SupportedDeviceEntry& b);

}  // namespace orvik::hid
