// The emulated devices of a --simulate run: a virtual bus and the devices
// named on the command line ("keyboard", later "mouse", "mousepad",
// "headset"), each of which can be unplugged and plugged in again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/command_faults.h"
#include "sim/emulated_device.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::sim {

class Simulation {
 public:
  static constexpr uint16_t kDefaultFirmwareVersion = 0x0104;
  // Parses a comma-separated list of KIND[:MODEL][@VERSION][+noaccess],
  // e.g. "keyboard,keyboard:b4@0x0102". Keyboard models are "a" and
  // "b1".."b7" (the model picks the key layout of the page); without one,
  // each further keyboard is the next B model. "+noaccess": the device's
  // nodes refuse to be opened, as a device's without the udev rule. On a
  // bad list returns null and puts a message for the user in *error.
  static std::unique_ptr<Simulation> FromList(const std::string& kinds, std::string* error);
  static const std::vector<std::string>& KnownKinds();

  ~Simulation();

  VirtualHidBus& Bus() { return bus_; }
  size_t DeviceCount() const { return devices_.size(); }
  std::string DeviceName(size_t index) const;  // "keyboard 1", ...
  bool IsPlugged(size_t index) const;
  void SetPlugged(size_t index, bool plugged);
  void PlugAll();
  // Every emulated device commits these faults, each counting its own requests.
  void AddFaults(const std::vector<CommandFault>& faults);

  EmulatedDevice* DeviceAt(size_t index);    // null when there is none
  EmulatedKeyboard* Keyboard(size_t index);  // null when that device is not a keyboard

  // What each device holds, one file per memory that its kind dumps, named
  // by the device ("keyboard_1_macros.bin", "_keys.bin", "_params.bin"),
  // for a look at what the program wrote once it has ended. Each file is
  // written whole or not at all. False when a file cannot be written.
  bool WriteMemories(const std::string& folder) const;

 private:
  struct Device {
    std::string kind;
    std::string name;
    std::unique_ptr<EmulatedDevice> device;
  };
  Simulation() = default;
  VirtualHidBus bus_;  // declared first: outlives the devices
  std::vector<Device> devices_;
};

}  // namespace orvik::sim
